#include "analysis/chart_search.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/fax_standard.hpp"
#include "core/state.hpp"
#include "analysis/signal_analysis.hpp"

namespace decode {
namespace {

// While the speed is open, every finder moves on by the shortest line at a
// time, so that none can run through a whole chart unseen.
constexpr double OPEN_STEP_LPM = 240.0;
// Phasing pulses in a row that settle a speed each stand a line from the one
// before, within this share of a line.
constexpr double PULSE_SPACING_SHARE = 0.02;
constexpr size_t PULSES_CHECKED = 5;
// A picture's speed is judged on this much of it: some lines even at the slowest speed.
constexpr double PICTURE_JUDGED_SECONDS = 16.0;
constexpr double NEAR_BEST_LIKENESS = 0.9;
// A speed near the best is none where another near it lines the picture's
// edges up far better: a smooth shading is nearly as like itself a line and a
// half on as a line on, but its edges, and a frame's, line up only at the
// line. Where the other's line is a whole number of its own, as a page of
// stripes repeats within a part of a line but its frame and margins only at
// the line, by far more: rows that alternate line up their edges less well
// line to line than two lines on, where a dark row's few edges meet a dark row's.
constexpr double EDGES_BETTER = 2.0;
constexpr double EDGES_BETTER_THAN_A_PART = 4.0;
// Lines, at a speed, that hold something to be alike with before that speed is judged.
constexpr int TELLING_LINES_MIN = 6;
// A picture less alike than this at every speed (a blank top of a page) tells
// none: more of it is waited for, up to the longest wait, and then the commonest speed is taken.
constexpr double LIKENESS_TO_JUDGE = 0.05;
constexpr double PICTURE_JUDGED_SECONDS_MAX = 60.0;
constexpr uint16_t UNJUDGED_LPM = 120;

double line_of(uint16_t speed_lpm) { return 60.0 * PIT_CLOCK / speed_lpm; }

double finder_now(const ChartFinder& f) { return f.origin + static_cast<double>(f.next_stretch) * f.line_ticks; }

// What the last pulses tell of the finder's speed: the phasing's when all
// but one at most stand a line from the one before; not when any two stand
// apart by no whole number of lines; nothing yet when more are lines apart,
// as a fade leaves them (or a finder at twice the phasing's speed sees them).
enum class PulseSpacing : uint8_t { a_line, other_speed, lines_missed };

PulseSpacing pulse_spacing(const ChartFinder& f) {
    const std::vector<double>& centres = f.current.pulse_centres;
    size_t a_line_apart = 0;
    for (size_t i = centres.size() - PULSES_CHECKED + 1; i < centres.size(); ++i) {
        const double lines = (centres[i] - centres[i - 1]) / f.line_ticks;
        const double whole = std::round(lines);
        if (whole < 1 || std::fabs(lines - whole) > PULSE_SPACING_SHARE) {
            return PulseSpacing::other_speed;
        }
        a_line_apart += whole == 1 ? 1 : 0;
    }
    return a_line_apart + 1 >= PULSES_CHECKED - 1 ? PulseSpacing::a_line : PulseSpacing::lines_missed;
}

void open_speeds(ChartSearch& s, const ChartFinder& from, double at) {
    std::vector<ChartFinder> finders;
    for (const uint16_t speed : FAX_SPEEDS_LPM) {
        finders.push_back(finder_at_speed(from, speed, at));
    }
    s.finders = std::move(finders);
    s.speeds.assign(FAX_SPEEDS_LPM.begin(), FAX_SPEEDS_LPM.end());
    s.settled = false;
    s.picture.reset();
    s.phasing_lpm = 0;
}

void settle(ChartSearch& s, ChartFinder finder, uint16_t speed, SpeedSource source) {
    s.finders = {std::move(finder)};
    s.speeds = {speed};
    s.settled = true;
    s.speed_from = source;
    s.picture.reset();
}

void forget_chart(ChartFinder& f) {
    f.phase = FinderPhase::idle;
    f.current = ChartFound{};
    f.alike = 0;
}

size_t index_of(const ChartSearch& s, uint16_t speed) {
    return static_cast<size_t>(std::find(s.speeds.begin(), s.speeds.end(), speed) - s.speeds.begin());
}

// Lines are set side by side as how steeply their frequency changes from one
// span to the next, the spans as long as a pixel at the slowest speed: where
// the edges of what is drawn stand. A row of even gray has none but at its
// ends, dark rows and light alike, so rows that alternate line up at their own
// line; stripes finer than a span leave only the frame and margins round them.
// Lines whose edges change by less than this tell nothing.
constexpr float EDGE_SPREAD_MIN_HZ = 10.0f;
constexpr int EDGE_SHIFT_MAX = 1;

// Each span's value the step from it to the next: one fewer.
void edge_strengths(std::vector<float>& v) {
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        v[i] = std::fabs(v[i + 1] - v[i]);
    }
    v.pop_back();
}

// The correlation of a line's edges with the line before's, the best within
// EDGE_SHIFT_MAX spans either way; 0 where either has too few edges to tell.
double edge_kinship(const EdgeLog& log, double line_start, double line_ticks, double span, ChartSearch& scratch) {
    const auto n = static_cast<size_t>(line_ticks / span);
    scratch.edges_before.resize(n + 1);
    scratch.edges.resize(n + 1);
    mean_frequencies(log, line_start - line_ticks, span, scratch.edges_before);
    mean_frequencies(log, line_start, span, scratch.edges);
    edge_strengths(scratch.edges_before);
    edge_strengths(scratch.edges);
    const auto centre = [n](std::vector<float>& v) {
        double mean = 0.0;
        for (const float x : v) {
            mean += x;
        }
        mean /= static_cast<double>(n);
        double squares = 0.0;
        for (float& x : v) {
            x -= static_cast<float>(mean);
            squares += static_cast<double>(x) * x;
        }
        return std::sqrt(squares / static_cast<double>(n));
    };
    const double spread_before = centre(scratch.edges_before);
    const double spread_line = centre(scratch.edges);
    if (spread_before < EDGE_SPREAD_MIN_HZ || spread_line < EDGE_SPREAD_MIN_HZ) {
        return 0.0;
    }
    const auto reach = static_cast<size_t>(EDGE_SHIFT_MAX);
    double best = -1.0;
    for (size_t shift = 0; shift <= 2 * reach; ++shift) {
        double products = 0.0;
        for (size_t i = reach; i + reach < n; ++i) {
            products += static_cast<double>(scratch.edges_before[i]) * scratch.edges[i + shift - reach];
        }
        best = std::max(best, products / (static_cast<double>(n - 2 * reach) * spread_before * spread_line));
    }
    return best;
}

// Lines alike in their frequency (or its negative), or in their edges.
enum class Likeness : uint8_t { levels, edges };

// How alike the lines are, on the whole, over [from, to) at a speed, as
// far as they tell: lines of blank paper tell nothing, and too few telling
// lines leave it unknown.
std::optional<double> telling_likeness(const EdgeLog& log, double from, double to, uint16_t speed_lpm,
                                       Likeness kind, ChartSearch& scratch) {
    const double line = line_of(speed_lpm);
    // The same smoothing at every speed, so that no speed is the more alike for it.
    const double smoothing = line_of(FAX_SPEEDS_LPM.front()) / LINE_PIXELS;
    // Lines cut where a frame or a margin is, as a late start may cut them,
    // lose its edge from one to the next as the clocks run off: lines cut
    // half a line later are looked at too.
    double sum = 0.0;
    int lines = 0;
    for (const double offset : {0.0, line / 2}) {
        for (double start = from + offset + line; start + line <= to; start += line) {
            const double kinship = kind == Likeness::edges ? edge_kinship(log, start, line, smoothing, scratch)
                                                           : line_kinship(log, start, line, smoothing, scratch.scratch);
            if (kinship > 0.0) {
                sum += kinship;
                ++lines;
            }
        }
    }
    return lines >= 2 * TELLING_LINES_MIN ? std::optional<double>(sum / lines) : std::nullopt;
}

// The speed at which the picture begun, up to `to`, is like itself line
// after line. Lines two or three apart are alike too, so every speed whose
// line is a whole number of the true one's scores near the best: the one is
// the fastest of those near the best whose line each slower one's is a
// whole number of, and that the speeds between line up as well (240 and 60
// near the best tell 60 when 120 is not: a grid a quarter of the line wide).
std::optional<uint16_t> judged_speed(ChartSearch& s, const EdgeLog& log, double to) {
    // The slowest speed has the fewest lines to tell by: until they tell, the picture is waited for.
    const uint16_t slowest = *std::min_element(s.speeds.begin(), s.speeds.end());
    std::vector<double> likeness;
    std::vector<double> edges_alike;
    for (const uint16_t speed : s.speeds) {
        const double from = s.picture->picture_from;
        const std::optional<double> told = telling_likeness(log, from, to, speed, Likeness::levels, s);
        if (!told && speed == slowest) {
            return std::nullopt;
        }
        likeness.push_back(told.value_or(0.0));
        edges_alike.push_back(telling_likeness(log, from, to, speed, Likeness::edges, s).value_or(0.0));
    }
    const double best = *std::max_element(likeness.begin(), likeness.end());
    if (best < LIKENESS_TO_JUDGE) {
        return std::nullopt;
    }
    std::vector<uint16_t> near_best;
    for (size_t i = 0; i < s.speeds.size(); ++i) {
        if (likeness[i] >= NEAR_BEST_LIKENESS * best) {
            near_best.push_back(s.speeds[i]);
        }
    }
    const auto edges_far_better = [&](uint16_t speed, uint16_t other) {
        const bool a_part = speed > other && speed % other == 0;
        const double better = a_part ? EDGES_BETTER_THAN_A_PART : EDGES_BETTER;
        return edges_alike[index_of(s, other)] > better * edges_alike[index_of(s, speed)];
    };
    const std::vector<uint16_t> candidates = near_best;
    std::erase_if(near_best, [&](uint16_t speed) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](uint16_t other) { return edges_far_better(speed, other); });
    });
    std::sort(near_best.begin(), near_best.end(), std::greater<>());
    const auto near = [&near_best](uint16_t speed) {
        return std::find(near_best.begin(), near_best.end(), speed) != near_best.end();
    };
    for (const uint16_t speed : near_best) {
        const bool explains_all = std::all_of(near_best.begin(), near_best.end(),
                                              [speed](uint16_t other) { return other > speed || speed % other == 0; });
        // Were it the speed, each speed between it and a slower one near the best, whose line is a whole number
        // of its own, would line the picture up as well.
        const bool lines_up_between = std::all_of(s.speeds.begin(), s.speeds.end(), [&](uint16_t between) {
            const bool divides = speed % between == 0 && between != speed;
            const bool above_near = std::any_of(near_best.begin(), near_best.end(),
                                                [between](uint16_t slower) { return between % slower == 0; });
            return !divides || !above_near || near(between);
        });
        if (explains_all && lines_up_between) {
            return speed;
        }
    }
    return s.speeds[static_cast<size_t>(std::max_element(likeness.begin(), likeness.end()) - likeness.begin())];
}

// Settles the speed of a picture under way, on what came of it up to `to`;
// when that tells none and `must` (the signal ends, or it has waited long enough), at the commonest speed.
void settle_on_picture(ChartSearch& s, const EdgeLog& log, double to, bool must) {
    const std::optional<uint16_t> judged = judged_speed(s, log, to);
    if (!judged && !must) {
        return;
    }
    const bool common = std::find(s.speeds.begin(), s.speeds.end(), UNJUDGED_LPM) != s.speeds.end();
    const uint16_t speed = judged.value_or(common ? UNJUDGED_LPM : s.speeds.front());
    ChartFinder& chosen = s.finders[index_of(s, speed)];
    ChartFinder finder = chosen;
    if (finder.phase != FinderPhase::picture) {
        // Nothing of what the finder heard before, a stop tone's end above all, ends the picture.
        follow_picture(finder, *s.picture);
    }
    settle(s, std::move(finder), speed, SpeedSource::picture);
}

// A picture whose lines are alike only as a whole, or each to its negative (rows
// that alternate dark and light), which no finder made out line by line: while
// the signal carries a picture and no chart is coming, every so often its lines
// since are set side by side at each speed; lines alike this much at one speed
// (a sparse chart through fading is hardly more), and at least SPEED_STANDS_OUT
// times as alike as at the next best, are a picture: noise and a carrier are
// as alike at every speed, or not at all. A finder that holds a few
// phasing-like lines, as every other line of dark rows with light margins
// is, has no chart coming until its phasing begins.
constexpr double OWN_LOOK_SECONDS = 4.0;
constexpr double OWN_LOOK_LIKENESS_MIN = 0.1;
constexpr double SPEED_STANDS_OUT = 1.5;

void look_for_picture(ChartSearch& s, const EdgeLog& log, double now) {
    if (s.picture || now < s.next_own_look) {
        return;
    }
    s.next_own_look = now + OWN_LOOK_SECONDS * PIT_CLOCK;
    double since = now;
    for (const ChartFinder& f : s.finders) {
        if (f.phase != FinderPhase::idle) {
            return;
        }
        if (f.picture_run) {
            since = std::min(since, f.picture_since);
        }
    }
    since = std::max(since, now - UNDER_WAY_LOOK_BACK_SECONDS * PIT_CLOCK);
    if (now - since < PICTURE_JUDGED_SECONDS * PIT_CLOCK) {
        return;
    }
    std::vector<double> likeness;
    for (const uint16_t speed : s.speeds) {
        likeness.push_back(telling_likeness(log, since, now, speed, Likeness::levels, s).value_or(0.0));
    }
    std::vector<double> sorted = likeness;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    if (sorted[0] < OWN_LOOK_LIKENESS_MIN || sorted[0] < SPEED_STANDS_OUT * sorted[1]) {
        return;
    }
    ChartFound picture;
    picture.start = since;
    picture.picture_from = since;
    picture.under_way = true;
    s.picture = picture;
}

// After each step with the speed open: a phasing or a picture may settle it.
void judge_step(ChartSearch& s, const EdgeLog& log, double now) {
    for (size_t i = 0; i < s.finders.size(); ++i) {
        ChartFinder& f = s.finders[i];
        const uint16_t speed = s.speeds[i];
        const bool given = s.given_lpm && *s.given_lpm == speed;
        if (f.phase == FinderPhase::phasing) {
            if (f.current.pulse_centres.size() < PULSES_CHECKED) {
                continue;  // too few pulses yet to tell
            }
            const PulseSpacing spacing = pulse_spacing(f);
            if (spacing == PulseSpacing::other_speed) {
                forget_chart(f);  // pulses seen at no steady spacing: not this speed
            } else if (spacing == PulseSpacing::lines_missed) {
                continue;
            } else if (!s.given_lpm || given) {
                settle(s, f, speed, s.given_lpm ? SpeedSource::given : SpeedSource::phasing);
                return;
            } else {
                s.phasing_lpm_told = s.phasing_lpm_told && s.phasing_lpm == speed;
                s.phasing_lpm = speed;
                forget_chart(f);
            }
        } else if (f.phase == FinderPhase::picture) {
            if (given) {
                settle(s, f, speed, SpeedSource::given);
                return;
            }
            if (s.given_lpm) {
                forget_chart(f);
            } else if (!s.picture) {
                s.picture = f.current;
            }
        }
    }
    look_for_picture(s, log, now);
    const bool phasing_coming = std::any_of(s.finders.begin(), s.finders.end(),
                                            [](const ChartFinder& f) { return f.phase == FinderPhase::phasing; });
    // A phasing coming in settles the speed before any picture does, unless it never settles it.
    const bool waited_longest = s.picture && now >= s.picture->picture_from + PICTURE_JUDGED_SECONDS_MAX * PIT_CLOCK;
    if (s.picture && (!phasing_coming || waited_longest) &&
        now >= s.picture->picture_from + PICTURE_JUDGED_SECONDS * PIT_CLOCK) {
        settle_on_picture(s, log, now, waited_longest);
    }
}

ChartFound stamped(const ChartSearch& s, ChartFound chart) {
    chart.lpm = s.speeds.front();
    chart.speed_from = s.speed_from;
    return chart;
}

// The chart settled on has ended: the next may come at another speed.
void reopen_after_chart(ChartSearch& s) {
    const ChartFinder& f = s.finders.front();
    if (f.phase == FinderPhase::idle || f.phase == FinderPhase::tone) {
        const ChartFinder done = f;
        const std::optional<uint16_t> given = s.given_lpm;
        if (!given) {
            open_speeds(s, done, finder_now(done));
        } else {
            s.phasing_lpm = 0;
        }
    }
}

}  // namespace

ChartSearch make_chart_search(std::optional<uint16_t> given_lpm, Ticks origin) {
    ChartSearch s;
    s.given_lpm = given_lpm;
    s.reach = static_cast<double>(origin);
    const ChartFinder first = make_chart_finder(given_lpm.value_or(FAX_SPEEDS_LPM.front()), origin);
    open_speeds(s, first, static_cast<double>(origin));
    return s;
}

std::optional<ChartFound> next_chart(ChartSearch& s, const EdgeLog& log, Ticks until) {
    const double step = line_of(static_cast<uint16_t>(OPEN_STEP_LPM));
    while (!s.settled) {
        const double to = std::min(static_cast<double>(until), s.reach + step);
        if (to <= s.reach) {
            return std::nullopt;
        }
        for (ChartFinder& f : s.finders) {
            next_chart(f, log, static_cast<Ticks>(to));  // no chart can end while the speed is open
        }
        s.reach = to;
        judge_step(s, log, to);
    }
    std::optional<ChartFound> chart = next_chart(s.finders.front(), log, until);
    s.reach = std::max(s.reach, static_cast<double>(until));
    if (!chart) {
        return std::nullopt;
    }
    const ChartFound found = stamped(s, *chart);
    reopen_after_chart(s);
    return found;
}

std::optional<ChartFound> last_chart(ChartSearch& s, const EdgeLog& log, Ticks end, ChartEnd reason) {
    if (!s.settled && s.picture) {
        settle_on_picture(s, log, static_cast<double>(end), true);
    }
    if (!s.settled) {
        return std::nullopt;
    }
    std::optional<ChartFound> chart = last_chart(s.finders.front(), log, end, reason);
    return chart ? std::optional<ChartFound>(stamped(s, *chart)) : std::nullopt;
}

std::optional<uint16_t> contradicting_phasing(ChartSearch& s) {
    if (s.phasing_lpm == 0 || s.phasing_lpm_told) {
        return std::nullopt;
    }
    s.phasing_lpm_told = true;
    return s.phasing_lpm;
}

double search_keeps_from(const ChartSearch& s) {
    double keep = s.picture ? s.picture->start : s.reach;
    for (const ChartFinder& f : s.finders) {
        keep = std::min(keep, finder_keeps_from(f));
    }
    return keep;
}

}  // namespace decode
