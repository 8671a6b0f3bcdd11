#include "analysis/chart_finder.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "analysis/signal_presence.hpp"

namespace decode {

namespace {

// Phasing lines in a row that begin a chart without a start tone. Phasing
// for this long ends a picture as the next chart's: a chart's own dark bands
// with light edges look like a few phasing lines, never like a whole phasing.
constexpr size_t PHASING_START_MIN = 5;
constexpr double PHASING_RESTART_SECONDS = 8;
constexpr double PHASING_RESTART_AT_LINE_START_SECONDS = 20;
constexpr double PICTURE_EDGE_SHARE = 0.1;
// A stop tone is followed back this many lines at most, each time the line
// before holds it from this share of it on.
constexpr double STOP_TONE_LOOK_BACK_LINES = 8;
constexpr double TONE_WHOLE_LINE_SHARE = 0.25;
// Through fading and noise the stop tone may never hold a line clearly, and
// a deep fade may hide it for seconds. A picture's line holds 3 % of it at
// most: what the picture's stretches hold beyond that, over their seconds,
// adds up to a stop tone (a clear one gives 0.8 a second, one through flutter
// at 10 dB 0.3), and a stretch that holds less takes its shortfall off.
constexpr double PICTURE_STOP_TONE_SHARE_MAX = 0.03;
constexpr double STOP_TONE_HEARD_SHARE_SECONDS = 0.4;
// Where the input ends within a stop tone, less of it tells.
constexpr double STOP_TONE_AT_END_SHARE_SECONDS = 0.1;
// A lead-in goes on through a fade this long: its tone or phasing lost in
// noise, or gone. A phasing that comes back after a longer fade, in line with
// the pulses before it, within this long of the picture's start and for a few
// lines, was the lead-in still: the picture had not begun.
constexpr double LEAD_IN_GAP_SECONDS = 3.5;
constexpr double LEAD_IN_RESUMES_SECONDS = 12;
constexpr size_t LEAD_IN_RESUME_LINES = 3;
// A pulse stands in line with another when they are whole lines apart, within this share of a line.
constexpr double PULSE_IN_LINE_SHARE = 0.03;
// Stretches in a row, each at least a little alike to the one before and
// the last of them this alike on the whole, that show a picture already under
// way where no start tone or phasing came. Noise stays near 0 line by line;
// a chart's thin lines, slanting and in noise, make 0.1 to 0.9.
constexpr size_t PICTURE_ALIKE_LINES = std::tuple_size_v<decltype(ChartFinder::likeness)>;
constexpr double ALIKE_LINE_MIN = 0.05;
constexpr double PICTURE_LIKENESS_MIN = 0.25;
// A steady carrier, clipped, ripples with its aliased harmonics, which may
// repeat at every speed's line; but over parts of a line this long it holds
// one frequency, where a picture's line strays further than this between its
// darkest and lightest part.
constexpr size_t LINE_PARTS_MAX = 64;
constexpr double LINE_PART_SECONDS_MIN = 0.01;
constexpr float LINE_MODULATION_MIN_HZ = 25.0f;
// Phasing lines are the line start of a picture under way that is seen within
// this many stretches of them: its first lines may be blank paper.
constexpr int PHASING_LEFT_GAP_MAX = 8;
// A chart holds at least this many lines.
constexpr double CHART_LINES_MIN = 10;
// A picture whose fax signal has been gone this long has ended. Under slow
// fading a deep fade hides it for several seconds, and the picture goes on
// after: a channel that fades so shows it in the chart's weak seconds, or in
// a fade the chart came through, which another may outlast by a little.
// Through a clear channel, a signal gone for longer than a receiver's squelch
// or a short fade holds it is gone for good, and the chart is written soon after.
constexpr double SIGNAL_LOST_SECONDS = 10;
constexpr double SIGNAL_GONE_SECONDS = 3.5;
constexpr double FADING_WEAK_SHARE = 0.05;
constexpr double FADE_OUTLASTED_SECONDS = 1;
// Lines of noise are alike to one another by 0.02 on the whole, each by
// less than 0.1; a picture under a deep fade's noise still lines up by 0.05
// to 0.2 over the fade's seconds. Such a fade is waited through for as long
// as the slowest fading lasts.
constexpr double FADED_LINES_ALIKE_MIN = 0.06;
// A picture's even gray holds one frequency to within this of the mean of the
// lines before, line after line, for less than this long: a steady carrier
// in the band goes on. The chart ended where the carrier set in. Blank paper
// at the chart's own black or white (as its phasing measured them, or the
// standard's, which fading may hide from the phasing), within the last, may go on for minutes.
constexpr float STEADY_HZ = 8.0f;
constexpr double STEADY_SECONDS_MAX = 45;
// Where the signal is lost after a run of flat lines at one frequency this
// long, the run was a carrier after the picture: the chart ended where it set in.
constexpr double STEADY_AT_END_SECONDS = 20;
constexpr double STEADY_END_SLACK_LINES = 3;
constexpr double OWN_GRAY_LINES_MIN = 3;
constexpr double OWN_PAPER_FROM_SECONDS = 20;
// An even gray lies between the chart's black and white, give or take this.
constexpr float EVEN_GRAY_MARGIN_HZ = 130.0f;
constexpr float OWN_PAPER_HZ = 15.0f;
// A stop tone and the black that stations send after it last this long:
// through fading, both can look like lines of a picture, and are none.
constexpr double AFTER_STOP_TONE_SECONDS = 15;
// A picture's lines in a row may hold this long of lines that look like none.
constexpr double PICTURE_RUN_GAP_SECONDS = 2;
// A start tone is followed back this far at most, through a fade that kept it from showing.
constexpr double START_TONE_LOOK_BACK_SECONDS = 3;

// Where a tone found in the stretch from `start` set in: within that stretch,
// or a line at a time back to `earliest` at most, as long as it holds the
// line before from nearly its start.
double tone_began(ChartFinder& f, const EdgeLog& log, double start, double tone_hz, double earliest) {
    const double end = start + f.line_ticks;
    const double within = tone_onset(log, start, end, tone_hz, f.line_ticks, f.scratch);
    if (within > start && within < end) {
        return within;  // it set in within the stretch that first holds it
    }
    double onset = start;
    while (onset - f.line_ticks >= earliest) {
        const double from = onset - f.line_ticks;
        const double earlier = tone_onset(log, from, onset, tone_hz, f.line_ticks, f.scratch);
        if (earlier >= onset) {
            break;
        }
        onset = earlier;
        if (earlier > from + TONE_WHOLE_LINE_SHARE * f.line_ticks) {
            break;  // it set in within that line
        }
    }
    return onset;
}

bool is_start_tone(StretchKind kind) {
    return kind == StretchKind::start_tone_576 || kind == StretchKind::start_tone_288;
}

void begin_tone(ChartFinder& f, StretchKind kind, double start, double end) {
    f.phase = FinderPhase::tone;
    f.signal_end = end;
    f.current = ChartFound{};
    f.current.start = start;
    f.current.start_tone = kind;
    f.misses = 0;
}

// Where the phasing line that a stretch's pulse closes began, wherever the
// stretches stand: a chart that begins with it begins there.
double phasing_line_start(const ChartFinder& f, const Stretch& s, double start) {
    return std::max(start - f.line_ticks, s.pulse_centre + (PHASING_PULSE_SHARE / 2 - 1) * f.line_ticks);
}

void add_pulse(ChartFound& chart, const Stretch& stretch) {
    chart.pulse_centres.push_back(stretch.pulse_centre);
    chart.black_hz.push_back(stretch.black_hz);
    chart.white_hz.push_back(stretch.white_hz);
}

bool in_line(const ChartFinder& f, double centre) {
    const std::vector<double>& centres = f.current.pulse_centres;
    return centres.empty() ||
           std::fabs(std::remainder(centre - centres.back(), f.line_ticks)) <= PULSE_IN_LINE_SHARE * f.line_ticks;
}

bool lead_in_gap_over(const ChartFinder& f) {
    return static_cast<double>(f.misses) * f.line_ticks > LEAD_IN_GAP_SECONDS * PIT_CLOCK;
}

void begin_picture(ChartFinder& f) {
    f.phase = FinderPhase::picture;
    f.steady = false;
    f.steady_from = 0;
    f.steady_until = 0;
    f.own_gray_count = 0;
    f.steady_outliers = 0;
    f.current.picture_from = f.signal_end;
    f.picture_shown = false;
    f.restart = ChartFound{};
    f.stop_lines = 0;
    f.stop_heard = 0;
    f.lost_from.reset();
}

// Where the picture's fax signal stopped, if it stopped before `end`: within
// the last stretch that carried it.
double signal_end_before(ChartFinder& f, const EdgeLog& log, double end) {
    const double carried_until = std::max(f.fax_until, f.current.picture_from);
    if (carried_until >= end) {
        return end;
    }
    const double last_from = std::max(f.current.picture_from, carried_until - f.line_ticks);
    const FaxBand band = fax_band_of(f.current.black_hz, f.current.white_hz);
    return std::min(end, fax_signal_stop(log, last_from, carried_until, f.line_ticks, band, f.scratch));
}

// The chart that ends is the finder's no longer, given out or not: its start
// holds no edges in the log, and its phasing starts no other chart.
ChartFound take_chart(ChartFinder& f) { return std::exchange(f.current, ChartFound{}); }

// The chart in progress ends at `end`, or where its signal stopped before; it
// counts if its picture holds a few lines.
std::optional<ChartFound> end_chart(ChartFinder& f, const EdgeLog& log, double end, ChartEnd reason) {
    f.phase = FinderPhase::idle;
    // The stop tone follows the last line at once: where the line before it
    // carried fax, the picture ran up to it.
    const bool ran_to_the_tone = reason == ChartEnd::stop_tone && f.fax_until >= end - f.line_ticks;
    f.current.end = ran_to_the_tone ? end : signal_end_before(f, log, end);
    f.current.end_reason = reason;
    f.picture_run = false;
    ChartFound ended = take_chart(f);
    if (ended.end - ended.picture_from < CHART_LINES_MIN * f.line_ticks) {
        return std::nullopt;
    }
    return ended;
}

// A run of flat lines that the picture went on after, with lines of its
// own that are not flat, was one of its own grays.
void run_broken(ChartFinder& f) {
    f.steady_outliers = 0;
    if (f.steady && f.steady_until - f.steady_from >= OWN_GRAY_LINES_MIN * f.line_ticks) {
        f.own_grays[f.own_gray_count++ % f.own_grays.size()] = f.steady_hz;
    }
    f.steady = false;
}

bool own_gray(const ChartFinder& f, const LineSignal& line, const FaxBand& band) {
    const FaxBand standard = fax_band_of({}, {});
    const auto near = [&line](float hz, float within) { return std::fabs(line.mean_hz - hz) <= within; };
    if (near(band.white_hz, OWN_PAPER_HZ) || near(band.black_hz, OWN_PAPER_HZ) ||
        near(standard.white_hz, OWN_PAPER_HZ) || near(standard.black_hz, OWN_PAPER_HZ)) {
        return true;
    }
    const size_t known = std::min(f.own_gray_count, f.own_grays.size());
    return std::any_of(f.own_grays.begin(), f.own_grays.begin() + static_cast<std::ptrdiff_t>(known),
                       [&near](float hz) { return near(hz, STEADY_HZ); });
}

// Flat lines at one frequency in a row, other than the picture's own grays:
// a steady carrier once they go on too long. A run from the picture's first
// seconds on is its own paper, blank as a chart may be.
bool carrier_took_over(ChartFinder& f, const LineSignal& line, const FaxBand& band, double start, double end) {
    if (!line.fax) {
        return false;  // a gap leaves the run as it was: what ended with it, if the signal is lost
    }
    const bool other = !line.flat || own_gray(f, line, band);
    const bool other_level = other || std::fabs(line.mean_hz - f.steady_hz) > STEADY_HZ;
    if (f.steady && other_level && f.steady_outliers == 0) {
        f.steady_outliers = 1;  // one line off the run, as noise may make it, does not end it
        return false;
    }
    if (other) {
        run_broken(f);
        return false;
    }
    f.steady_outliers = 0;
    const double lines = std::round((start - f.steady_from) / f.line_ticks);
    if (!f.steady || other_level) {
        f.steady = true;
        f.steady_from = start;
        f.steady_hz = line.mean_hz;
    } else {
        f.steady_hz += static_cast<float>((line.mean_hz - f.steady_hz) / (lines + 1));
    }
    f.steady_until = end;
    return f.steady_from > f.current.picture_from + OWN_PAPER_FROM_SECONDS * PIT_CLOCK &&
           end - f.steady_from >= STEADY_SECONDS_MAX * PIT_CLOCK;
}

// A flat line within the chart's black and white is a picture's even gray, as far as one line tells.
bool even_gray(const LineSignal& line, const FaxBand& band) {
    return line.fax && line.flat && line.middle_hz >= band.black_hz - EVEN_GRAY_MARGIN_HZ &&
           line.middle_hz <= band.white_hz + EVEN_GRAY_MARGIN_HZ;
}

// How long the picture's signal may be gone and come back, as the chart's channel has shown.
double fade_allowed_seconds(const ChartFinder& f) {
    if (f.weak_seconds >= FADING_WEAK_SHARE * f.heard_seconds) {
        return SIGNAL_LOST_SECONDS;
    }
    return std::clamp(f.longest_fade / PIT_CLOCK + FADE_OUTLASTED_SECONDS, SIGNAL_GONE_SECONDS, SIGNAL_LOST_SECONDS);
}

// Right after a lead-in, a fade may still hide the rest of the phasing.
bool just_after_lead_in(const ChartFinder& f, double end) {
    return (!f.current.pulse_centres.empty() || is_start_tone(f.current.start_tone)) &&
           end - f.current.picture_from < LEAD_IN_RESUMES_SECONDS * PIT_CLOCK;
}

// The chart ends where its signal stopped; where a carrier held the band
// from the picture's end until then, where the carrier set in.
std::optional<ChartFound> signal_lost(ChartFinder& f, const EdgeLog& log, double end) {
    const bool carrier_last = f.steady_from > f.current.picture_from + OWN_PAPER_FROM_SECONDS * PIT_CLOCK &&
                              f.steady_until >= f.fax_until - STEADY_END_SLACK_LINES * f.line_ticks &&
                              f.steady_until - f.steady_from >= STEADY_AT_END_SECONDS * PIT_CLOCK;
    if (carrier_last) {
        f.fax_until = f.steady_from;  // a carrier came after the picture, and dropped in turn
    }
    return end_chart(f, log, end, ChartEnd::signal_lost);
}

// Once the air from where the signal stopped has been heard for as long as
// the chart's fades may last, and not a quarter second of it carried a fax
// signal, nor did its lines line up as a faded picture's do, the signal went
// for good. The air is judged once: anything in it that sounded like fax
// leaves the chart to the longest wait.
std::optional<ChartFound> signal_gone(ChartFinder& f, const EdgeLog& log, double now) {
    if (f.phase != FinderPhase::picture || !f.lost_from || f.gone_judged || just_after_lead_in(f, now)) {
        return std::nullopt;
    }
    const double gone_until = *f.lost_from + fade_allowed_seconds(f) * PIT_CLOCK;
    if (now < gone_until) {
        return std::nullopt;
    }
    f.gone_judged = true;
    if (!fax_absent(log, *f.lost_from, gone_until, fax_band_of(f.current.black_hz, f.current.white_hz), f.scratch) ||
        mean_line_likeness(log, *f.lost_from, gone_until, f.line_ticks, f.scratch) >= FADED_LINES_ALIKE_MIN) {
        return std::nullopt;
    }
    return signal_lost(f, log, now);
}

// A picture stretch that carries the fax signal moves its end on; one that
// has carried none for a few seconds ends the chart where the signal stopped,
// and a steady carrier ends it where the carrier set in.
std::optional<ChartFound> watch_signal(ChartFinder& f, const EdgeLog& log, double start, double end) {
    const FaxBand band = fax_band_of(f.current.black_hz, f.current.white_hz);
    const LineSignal line = line_signal(log, start, end - start, band, f.scratch);
    const double seconds = (end - start) / PIT_CLOCK;
    if (carrier_took_over(f, line, band, start, end)) {
        f.fax_until = f.steady_from;
        return end_chart(f, log, f.steady_from, ChartEnd::signal_lost);
    }
    if (line.picture || even_gray(line, band)) {
        if (f.lost_from) {
            f.longest_fade = std::max(f.longest_fade, start - *f.lost_from);
            f.lost_from.reset();
        }
        f.heard_seconds += seconds;
        f.weak_seconds += line.weak_share * seconds;
        f.fax_until = end;
        return std::nullopt;
    }
    if (!f.lost_from) {
        f.lost_from = signal_end_before(f, log, end);
        f.gone_judged = false;
    }
    if (std::optional<ChartFound> gone = signal_gone(f, log, end)) {
        return gone;
    }
    if (!just_after_lead_in(f, end) &&
        end - std::max(f.fax_until, f.current.picture_from) >= SIGNAL_LOST_SECONDS * PIT_CLOCK) {
        return signal_lost(f, log, end);
    }
    return std::nullopt;
}

// A start tone that has gone on too long starts again from its latest stretch.
void bound_start_tone(ChartFinder& f, double start, double end) {
    if (f.phase == FinderPhase::tone && end - f.current.start > START_TONE_SECONDS_MAX * PIT_CLOCK) {
        begin_tone(f, f.current.start_tone, start, end);
    }
}

// A lead-in that has gone on too long keeps the latest lines of its phasing,
// half the longest phasing's worth: plenty to time the chart by. The start
// tone's index still holds.
void bound_phasing(ChartFinder& f) {
    ChartFound& c = f.current;
    const double longest = PHASING_SECONDS_MAX * PIT_CLOCK;
    if (f.phase != FinderPhase::phasing || f.signal_end - c.start <= longest) {
        return;
    }
    const auto kept = std::max<size_t>(1, static_cast<size_t>(longest / 2 / f.line_ticks));
    if (c.pulse_centres.size() > kept) {
        const auto dropped = static_cast<std::ptrdiff_t>(c.pulse_centres.size() - kept);
        c.pulse_centres.erase(c.pulse_centres.begin(), c.pulse_centres.begin() + dropped);
        c.black_hz.erase(c.black_hz.begin(), c.black_hz.begin() + dropped);
        c.white_hz.erase(c.white_hz.begin(), c.white_hz.begin() + dropped);
    }
    c.start = std::max(c.start, c.pulse_centres.front() - f.line_ticks);
}

bool modulated(const EdgeLog& log, double start, double line_ticks) {
    std::array<float, LINE_PARTS_MAX> parts{};
    const auto count = std::clamp<size_t>(static_cast<size_t>(line_ticks / (LINE_PART_SECONDS_MIN * PIT_CLOCK)), 2,
                                          LINE_PARTS_MAX);
    const std::span<float> used(parts.data(), count);
    pixel_frequencies(log, start, line_ticks / static_cast<double>(count), used);
    const auto [lowest, highest] = std::minmax_element(used.begin(), used.end());
    return *highest - *lowest >= LINE_MODULATION_MIN_HZ;
}

// A fax signal that stays at one frequency over the whole line.
bool at_one_frequency(const EdgeLog& log, double start, double line_ticks, std::vector<float>& scratch) {
    return !modulated(log, start, line_ticks) &&
           carries_fax(log, start, start + line_ticks, fax_band_of({}, {}), scratch);
}

// Lines that look alike, one after another, after whatever phasing came just before them.
void picture_under_way(ChartFinder& f, const EdgeLog& log, double start) {
    const bool may_be_picture = start >= f.no_picture_until && modulated(log, start, f.line_ticks);
    const double likeness = may_be_picture ? line_likeness(log, start, f.line_ticks, f.scratch) : 0.0;
    if (likeness < ALIKE_LINE_MIN) {
        f.alike = 0;
        if (f.misses > PHASING_LEFT_GAP_MAX) {
            f.current = ChartFound{};  // pulses too far back to belong to a picture yet to come
        }
        return;
    }
    if (f.alike == 0) {
        f.alike_from = start - f.line_ticks;
    }
    f.likeness[static_cast<size_t>(f.alike++) % PICTURE_ALIKE_LINES] = likeness;
    double sum = 0.0;
    for (const double l : f.likeness) {
        sum += l;
    }
    if (static_cast<size_t>(f.alike) < PICTURE_ALIKE_LINES || sum < PICTURE_LIKENESS_MIN * PICTURE_ALIKE_LINES) {
        return;
    }
    // The picture began where its signal did, before its lines came to look
    // alike: within the first line of them, where it came out of the noise.
    const double earliest = std::max(f.picture_run ? std::min(f.picture_since, f.alike_from) : f.alike_from,
                                     start - UNDER_WAY_LOOK_BACK_SECONDS * PIT_CLOCK);
    const double began = fax_signal_start(log, earliest, earliest + 2 * f.line_ticks, f.line_ticks / 2, fax_band_of({}, {}),
                                          f.scratch);
    if (f.current.pulse_centres.empty()) {
        f.current = ChartFound{};
        f.current.start = began;
        f.signal_end = began;
    } else if (f.current.pulse_centres.size() < PHASING_START_MIN && began < f.current.start) {
        // A few phasing-like lines, as dark lines with light edges are: no lead-in, part of the picture.
        f.current = ChartFound{};
        f.current.start = began;
        f.signal_end = began;
    }
    f.current.under_way = true;
    begin_picture(f);
}

// Where the signal has carried a picture since, line after line, while no chart was coming.
// A line that carries a fax signal but looks like no picture (dim shapes in
// noise) does not break the run, unless such lines go on for a while.
void follow_picture_run(ChartFinder& f, const EdgeLog& log, double start) {
    const FaxBand band = fax_band_of({}, {});
    if (carries_picture(log, start, f.line_ticks, band, f.scratch)) {
        if (!f.picture_run) {
            f.picture_since = start;
        }
        f.picture_run = true;
        f.picture_until = start + f.line_ticks;
    } else if (!carries_fax(log, start, start + f.line_ticks, band, f.scratch) ||
               start + f.line_ticks - f.picture_until > PICTURE_RUN_GAP_SECONDS * PIT_CLOCK) {
        f.picture_run = false;
    }
}

// Where a start tone first found in the stretch from `start` began: lines
// before it may hold it too, faded, for a few seconds.
double start_tone_onset(ChartFinder& f, const EdgeLog& log, StretchKind kind, double start) {
    const double tone_hz = kind == StretchKind::start_tone_576 ? START_TONE_576_HZ : START_TONE_288_HZ;
    const double earliest = std::max(f.origin, start - START_TONE_LOOK_BACK_SECONDS * PIT_CLOCK);
    return tone_began(f, log, start, tone_hz, earliest);
}

std::optional<ChartFound> idle_stretch(ChartFinder& f, const EdgeLog& log, const Stretch& s, double start, double end) {
    if (is_start_tone(s.kind)) {
        begin_tone(f, s.kind, start_tone_onset(f, log, s.kind, start), end);
    } else if (s.kind == StretchKind::phasing) {
        follow_picture_run(f, log, start);
        if (f.current.pulse_centres.empty() || f.misses > 0) {
            // A fade may break a phasing's first lines: a run in line with
            // the one before, after no longer a gap than a lead-in goes on
            // through, began where that one did, should it start a chart.
            const bool goes_on = !f.current.pulse_centres.empty() && !lead_in_gap_over(f) && in_line(f, s.pulse_centre);
            f.current = ChartFound{};
            f.current.start = phasing_line_start(f, s, start);
            f.phasing_since = goes_on ? f.phasing_since : f.current.start;
        }
        add_pulse(f.current, s);
        f.signal_end = end;
        f.misses = 0;
        f.alike = 0;
        if (f.current.pulse_centres.size() >= PHASING_START_MIN) {
            f.phase = FinderPhase::phasing;
            f.current.start = std::min(f.current.start, f.phasing_since);
            f.picture_run = false;
        }
        return std::nullopt;
    } else if (s.kind == StretchKind::stop_tone || s.tone_like) {
        // A tone's lines are all alike at any speed, and no picture; in a fade it may show only in part.
        ++f.misses;
        f.alike = 0;
    } else {
        ++f.misses;
        follow_picture_run(f, log, start);
        picture_under_way(f, log, start);
        return std::nullopt;
    }
    f.picture_run = false;
    return std::nullopt;
}

// The start tone and the phasing lines before a picture; the picture begins
// when neither has come for a few stretches.
std::optional<ChartFound> lead_in_stretch(ChartFinder& f, const EdgeLog& log, const Stretch& s, double start,
                                          double end) {
    const bool in_tone = f.phase == FinderPhase::tone;
    const bool pulse = s.kind == StretchKind::phasing && in_line(f, s.pulse_centre);
    if (pulse || (in_tone && s.kind == f.current.start_tone)) {
        if (s.kind == StretchKind::phasing) {
            f.phase = FinderPhase::phasing;
            add_pulse(f.current, s);
        }
        f.signal_end = end;
        f.misses = 0;
    } else if (is_start_tone(s.kind)) {
        begin_tone(f, s.kind, start, end);
    } else if (s.kind == StretchKind::stop_tone) {
        f.phase = FinderPhase::idle;
        f.current = ChartFound{};
    } else if (f.phase == FinderPhase::phasing && at_one_frequency(log, start, f.line_ticks, f.scratch)) {
        // No phasing line, and no fade, holds one frequency all along: a
        // picture's blank or even line does, and the picture has begun,
        // however like phasing its dark lines with light margins look.
        begin_picture(f);
    } else if (++f.misses, lead_in_gap_over(f)) {
        begin_picture(f);  // after a tone without phasing, the picture follows the tone
    }
    return std::nullopt;
}

// Phasing-like lines whose pulse stands at the chart's own line start are
// most likely a dark band of its picture with light edges: only a whole
// phasing's worth of them starts the next chart.
double restart_seconds(const ChartFinder& f) {
    const std::vector<double>& own = f.current.pulse_centres;
    const bool at_line_start =
        !own.empty() && std::fabs(std::remainder(f.restart.pulse_centres.front() - own.back(), f.line_ticks)) <=
                            PICTURE_EDGE_SHARE * f.line_ticks;
    return at_line_start ? PHASING_RESTART_AT_LINE_START_SECONDS : PHASING_RESTART_SECONDS;
}

// A phasing line is black but for its pulse, at the black of the chart's
// own phasing (or the standard's): a dark part of a picture with light
// margins, as a satellite picture's sea in its frame, is most often gray.
constexpr double PHASING_BLACK_SHARE = 0.12;

bool at_the_charts_black(const ChartFinder& f, const Stretch& s) {
    const FaxBand band = fax_band_of(f.current.black_hz, f.current.white_hz);
    return s.black_hz <= band.black_hz + PHASING_BLACK_SHARE * (band.white_hz - band.black_hz);
}

// What the picture's stretches since the last that held none tell of a stop tone.
void follow_stop_tone(ChartFinder& f, const Stretch& s, double start) {
    const double seconds = f.line_ticks / PIT_CLOCK;
    const double heard = f.stop_heard + (s.stop_tone_share - PICTURE_STOP_TONE_SHARE_MAX) * seconds;
    if (heard <= 0.0) {
        f.stop_heard = 0.0;
        f.stop_lines = 0;
        return;
    }
    if (f.stop_lines == 0) {
        f.stop_from = start;
        f.stop_share_sum = 0;
    }
    ++f.stop_lines;
    f.stop_share_sum += s.stop_tone_share;
    f.stop_heard = heard;
}

// Where the stop tone that a stretch from `start` holds began: it may have
// begun lines before, in stretches that flutter kept from showing it. A run
// of stretches that held it faintly began it, within its first stretch or the
// one before, where it reaches half its share in them.
double stop_tone_onset(ChartFinder& f, const EdgeLog& log, double start) {
    if (f.stop_lines > 0 && f.stop_from < start) {
        const double half_share = std::max(PICTURE_STOP_TONE_SHARE_MAX, f.stop_share_sum / f.stop_lines / 2);
        const double from = std::max(f.current.picture_from, f.stop_from - f.line_ticks);
        return faint_stop_tone_onset(log, from, f.stop_from + f.line_ticks, half_share, f.scratch);
    }
    const double earliest = std::max(f.current.picture_from, start - STOP_TONE_LOOK_BACK_LINES * f.line_ticks);
    return tone_began(f, log, start, STOP_TONE_HZ, earliest);
}

// A phasing back in line with the lead-in's (or the first after a start
// tone), soon after the picture seemed to begin: the lead-in goes on with
// it, and the picture is still to come. After a line at one frequency, which
// no phasing and no fade gives, the picture had begun, and such lines are
// its own, dark with light margins.
bool lead_in_resumes(ChartFinder& f, double end) {
    ChartFound& c = f.current;
    const ChartFound& r = f.restart;
    const bool lead_in = !c.pulse_centres.empty() || is_start_tone(c.start_tone);
    if (!lead_in || f.picture_shown || r.pulse_centres.size() < LEAD_IN_RESUME_LINES ||
        r.start - c.picture_from > LEAD_IN_RESUMES_SECONDS * PIT_CLOCK || !in_line(f, r.pulse_centres.front())) {
        return false;
    }
    c.pulse_centres.insert(c.pulse_centres.end(), r.pulse_centres.begin(), r.pulse_centres.end());
    c.black_hz.insert(c.black_hz.end(), r.black_hz.begin(), r.black_hz.end());
    c.white_hz.insert(c.white_hz.end(), r.white_hz.begin(), r.white_hz.end());
    f.phase = FinderPhase::phasing;
    f.signal_end = end;
    f.misses = 0;
    f.restart = ChartFound{};
    return true;
}

std::optional<ChartFound> picture_stretch(ChartFinder& f, const EdgeLog& log, const Stretch& s, double start,
                                          double end) {
    follow_stop_tone(f, s, start);
    if (s.kind == StretchKind::stop_tone || f.stop_heard >= STOP_TONE_HEARD_SHARE_SECONDS) {
        f.no_picture_until = start + AFTER_STOP_TONE_SECONDS * PIT_CLOCK;
        return end_chart(f, log, stop_tone_onset(f, log, start), ChartEnd::stop_tone);
    }
    if (is_start_tone(s.kind)) {
        std::optional<ChartFound> ended = end_chart(f, log, start, ChartEnd::next_chart);
        begin_tone(f, s.kind, start, end);
        return ended;
    }
    if (std::optional<ChartFound> lost = watch_signal(f, log, start, end)) {
        return lost;
    }
    if (f.phase != FinderPhase::picture) {
        return std::nullopt;  // the signal was lost, too soon for a chart
    }
    if (s.kind != StretchKind::phasing || !at_the_charts_black(f, s)) {
        f.restart = ChartFound{};
        f.picture_shown =
            f.picture_shown || (just_after_lead_in(f, end) && at_one_frequency(log, start, f.line_ticks, f.scratch));
    } else {
        if (f.restart.pulse_centres.empty()) {
            f.restart.start = phasing_line_start(f, s, start);
        }
        add_pulse(f.restart, s);
        if (lead_in_resumes(f, end)) {
            return std::nullopt;
        }
        if (static_cast<double>(f.restart.pulse_centres.size()) * f.line_ticks >= restart_seconds(f) * PIT_CLOCK) {
            std::optional<ChartFound> ended = end_chart(f, log, f.restart.start, ChartEnd::next_chart);
            f.current = f.restart;
            f.phase = FinderPhase::phasing;
            f.signal_end = end;
            f.misses = 0;
            return ended;
        }
    }
    if (end - f.current.picture_from > CHART_MINUTES_MAX * 60 * PIT_CLOCK) {
        return end_chart(f, log, end, ChartEnd::length_limit);
    }
    return std::nullopt;
}

}  // namespace

ChartFinder make_chart_finder(uint16_t speed_lpm, Ticks origin) {
    ChartFinder finder;
    finder.line_ticks = 60.0 * PIT_CLOCK / speed_lpm;
    finder.origin = static_cast<double>(origin);
    return finder;
}

ChartFinder finder_at_speed(const ChartFinder& f, uint16_t speed_lpm, double at) {
    ChartFinder other = f;
    other.line_ticks = 60.0 * PIT_CLOCK / speed_lpm;
    other.origin = at;
    other.next_stretch = 0;
    other.alike = 0;
    return other;
}

void follow_picture(ChartFinder& f, const ChartFound& picture) {
    f.current = picture;
    f.signal_end = picture.picture_from;
    begin_picture(f);
}

std::optional<ChartFound> next_chart(ChartFinder& f, const EdgeLog& log, Ticks until) {
    for (;;) {
        const double start = f.origin + static_cast<double>(f.next_stretch) * f.line_ticks;
        const double end = start + f.line_ticks;
        if (end > static_cast<double>(until)) {
            return signal_gone(f, log, static_cast<double>(until));
        }
        ++f.next_stretch;
        const Stretch s = classify_stretch(log, start, f.line_ticks, f.scratch);
        if (f.phase == FinderPhase::idle) {
            f.heard_seconds = 0;
            f.weak_seconds = 0;
            f.longest_fade = 0;
        } else if (f.phase != FinderPhase::picture) {
            f.heard_seconds += f.line_ticks / PIT_CLOCK;
            f.weak_seconds += weak_share_over(log, start, end, fax_band_of({}, {}), f.scratch) * f.line_ticks / PIT_CLOCK;
        }
        std::optional<ChartFound> ended;
        switch (f.phase) {
        case FinderPhase::idle: ended = idle_stretch(f, log, s, start, end); break;
        case FinderPhase::tone:
        case FinderPhase::phasing: ended = lead_in_stretch(f, log, s, start, end); break;
        case FinderPhase::picture: ended = picture_stretch(f, log, s, start, end); break;
        }
        bound_start_tone(f, start, end);
        bound_phasing(f);
        if (ended) {
            return ended;
        }
    }
}

std::optional<ChartFound> last_chart(ChartFinder& f, const EdgeLog& log, Ticks end, ChartEnd reason) {
    if (f.phase != FinderPhase::picture) {
        f.phase = FinderPhase::idle;
        return std::nullopt;
    }
    if (f.stop_heard >= STOP_TONE_AT_END_SHARE_SECONDS) {
        return end_chart(f, log, stop_tone_onset(f, log, static_cast<double>(end)), ChartEnd::stop_tone);
    }
    // The part of a stretch before the end has not been looked at yet.
    const double tail_from = f.origin + static_cast<double>(f.next_stretch) * f.line_ticks;
    const double tail_to = static_cast<double>(end);
    if (tail_to - tail_from >= f.line_ticks / 8 && f.fax_until >= tail_from &&
        carries_fax(log, tail_from, tail_to, fax_band_of(f.current.black_hz, f.current.white_hz), f.scratch)) {
        f.fax_until = tail_to;
    }
    return end_chart(f, log, tail_to, reason);
}

double finder_keeps_from(const ChartFinder& f) {
    const double now = f.origin + static_cast<double>(f.next_stretch) * f.line_ticks;
    double keep = now - std::max(f.line_ticks, START_TONE_LOOK_BACK_SECONDS * PIT_CLOCK);
    if (f.phase == FinderPhase::idle && !f.current.pulse_centres.empty()) {
        keep = std::min({keep, f.current.start, f.phasing_since});
    } else if (f.phase != FinderPhase::idle) {
        keep = std::min(keep, f.current.start);
    } else if (f.picture_run) {
        keep = std::min(keep, std::max(f.picture_since, now - UNDER_WAY_LOOK_BACK_SECONDS * PIT_CLOCK));
    }
    return std::max(0.0, keep - f.line_ticks);
}

}  // namespace decode
