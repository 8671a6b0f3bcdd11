#include "analysis/chart_timing.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fax_standard.hpp"
#include "analysis/signal_analysis.hpp"
#include "analysis/picture_seam.hpp"
#include "analysis/pulse_timing.hpp"
#include "analysis/stop_tone_seam.hpp"
#include "analysis/slant.hpp"

namespace decode {

namespace {

// How far off the nominal a picture may be searched for its line length.
constexpr double PICTURE_SEARCH_PPM = 400.0;
// Lines in a row that show no phasing before the picture is taken to have begun.
constexpr int PHASING_GAP_LINES = 3;
// The end is found to a fraction of a line: a last line this much short still counts.
constexpr double LAST_LINE_SLACK = 0.25;
// The picture corrects a line measured on phasing by at most this many of the
// phasing's standard errors, and never by less than the floor: a short
// phasing's spread is itself uncertain.
constexpr double PHASING_TRUST_SPREADS = 4.0;
constexpr double PHASING_REFINE_FLOOR_PPM = 0.2;
// A coarse look at the picture finds its peak to a tenth of a coarse column,
// and is sure of it to half a column only: through fading, often less.
constexpr double COARSE_ALONE_SPREADS = 5.0;
// Passes along the frame: each measures what the one before left. They are
// made where the line length is in doubt by this much over the chart.
constexpr int FRAME_PASSES = 3;
// A pass that moves the last line by less than this has settled it.
constexpr double FRAME_SETTLED_PIXELS = 0.1;
constexpr double FRAME_DOUBT_PIXELS = 0.25;
// A phasing that the search missed is looked for folded over FOLD_LINES
// lines at FOLD_COLUMNS places a line: a pulse FOLD_CONTRAST_MIN_HZ above
// the black at least, all but the brightest FOLD_REST_QUANTILE of the rest
// (FOLD_EDGE_COLUMNS clear of the pulse) within FOLD_REST_SHARE of the way up
// to it. Then pulse by pulse until PHASING_ON_TOP_MISSES lines in a row show
// none; PHASING_ON_TOP_MIN pulses make it a phasing. A phasing swings from
// the chart's black to its white, folded through fading and noise by 640 Hz
// of the 800 at least: a shade under white margins swings by far less.
constexpr int FOLD_LINES = 12;
constexpr int FOLD_COLUMNS = 400;
constexpr int FOLD_EDGE_COLUMNS = 4;
constexpr double FOLD_CONTRAST_MIN_HZ = 500.0;
constexpr double FOLD_REST_QUANTILE = 0.9;
constexpr double FOLD_REST_SHARE = 0.25;
// Above halfway from its black to its white, the pulse is this share of a
// phasing pulse's width at least and at most: the white margins where a dark
// picture's lines meet are narrower, a channel's echo widens a pulse only a little.
constexpr double FOLD_PULSE_WIDTH_MIN_SHARE = 0.75;
constexpr double FOLD_PULSE_WIDTH_MAX_SHARE = 1.5;
// A single pulse is read over this many pulses' width about its middle.
constexpr int PULSE_LOOK_PULSES = 4;
constexpr int PHASING_ON_TOP_MISSES = 6;
constexpr int PHASING_ON_TOP_MIN = 5;
// The phasing begins within this many lines of where the picture was taken to.
constexpr int PHASING_ON_TOP_LATE_LINES = 2 * FOLD_LINES;
// Each pulse within this share of a line of where the one before puts it.
constexpr double PULSE_FOLLOW_SHARE = 0.01;
// The rest of a phasing line reads within this share of the way from black to white.
constexpr double PHASING_REST_SHARE = 0.3;
// A faded pulse still stands this share of the way from black to white above
// the black before it: a light margin at a dark line's seam, a pixel or two
// wide, reads far less over a pulse's width. Its line is black within the
// deep share of the way.
constexpr double PHASING_FADED_PULSE_SHARE = 0.12;
constexpr double PHASING_DEEP_BLACK_SHARE = 0.1;
// A pulse's white is read this share of its width clear of either end.
constexpr double PULSE_GUARD_SHARE = 0.2;

float median(std::vector<float> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

}  // namespace

namespace {

// The line start from the phasing pulses: the fit, every pulse measured again
// where it puts them; nullopt without enough pulses for one.
std::optional<PhasingFit> refit_phasing(const EdgeLog& log, const ChartFound& chart, double nominal, float black,
                                        float white) {
    std::optional<PhasingFit> fit = fit_phasing(chart.pulse_centres, nominal);
    if (!fit) {
        return std::nullopt;
    }
    std::vector<double> centres;
    std::vector<double> weights;
    for (int line = 0; line < fit->lines; ++line) {
        if (const auto pulse = pulse_from_phase(log, fit->first_centre + line * fit->line_ticks, nominal, black, white)) {
            centres.push_back(pulse->centre);
            weights.push_back(pulse->contrast * pulse->contrast);
        }
    }
    return fit_phasing(centres, weights, nominal);
}

// Whether the line from `line_start` is a phasing line, by the mean
// frequency of each part, so that the clicks of a fade do not make a phasing
// line a picture's: black all along and nearer white than black at its end
// (noise pulls the pulse's mean towards the middle of the band); or, where a
// fade dims the pulse, a pulse still clear of a black as deep as the
// phasing's own, right up to the pulse, which a picture's grays are not. (The
// last pulse is followed by the picture, not by black, so its place cannot
// be read from the phase.)
bool is_phasing_by_mean(const EdgeLog& log, double line_start, double line_ticks, float black, float white) {
    const double pulse_ticks = PHASING_PULSE_SHARE * line_ticks;
    const double guard = PULSE_GUARD_SHARE * pulse_ticks;
    const double end = line_start + line_ticks;
    size_t cursor = 0;
    const double rest = mean_frequency(log, line_start + pulse_ticks, end - 2 * pulse_ticks, cursor);
    const double before = mean_frequency(log, end - 2 * pulse_ticks + guard, end - pulse_ticks - guard, cursor);
    const double pulse = mean_frequency(log, end - pulse_ticks + guard, end - guard, cursor);
    const double swing = white - black;
    const bool bright = rest < black + PHASING_REST_SHARE * swing && pulse > (black + white) / 2;
    const double deep = black + PHASING_DEEP_BLACK_SHARE * swing;
    const bool faded = rest < deep && before < deep && pulse - before > PHASING_FADED_PULSE_SHARE * swing;
    return bright || faded;
}

// From the line that `line_start` begins, the first after the last phasing
// line: a fade hides a phasing line or two, so the phasing goes on while one
// shows within PHASING_GAP_LINES lines of the last.
double after_phasing_lines(const EdgeLog& log, double line_start, double line_ticks, float black, float white) {
    double after = line_start;
    int misses = 0;
    for (double at = line_start; misses < PHASING_GAP_LINES; at += line_ticks) {
        const bool phasing = is_phasing_by_mean(log, at, line_ticks, black, white);
        after = phasing ? at + line_ticks : after;
        misses = phasing ? 0 : misses + 1;
    }
    return after;
}

// A line starts where a pulse ends, half a pulse after its middle: the line
// start that the pulses left agree on, at the line after the last of them.
double start_after_pulses(const std::vector<double>& centres, double line_ticks) {
    const double last = centres.back();
    double offset = 0.0;
    for (const double c : centres) {
        const double lines = std::round((c - last) / line_ticks);
        offset += c - last - lines * line_ticks;
    }
    return last + offset / static_cast<double>(centres.size()) + PHASING_PULSE_SHARE / 2 * line_ticks;
}

// The first picture line's start after the phasing, the whole of one or what is left of it; nullopt without pulses.
std::optional<double> line_start_after_phasing(const EdgeLog& log, const ChartFound& chart,
                                               const std::optional<PhasingFit>& fit, double line_ticks, float black,
                                               float white) {
    if (fit) {
        // Line k of the fit ends with pulse k + 1. The line that ends with the last pulse is read again:
        // a light seam on a dark picture line that the fit took for a pulse is not one.
        // It is placed from where the fit stands surest, its pulses' middle, at the line's best length.
        const double middle = fit->first_centre + fit->middle_line * fit->line_ticks;
        const double last_pulse = middle + (fit->lines - 1 - fit->middle_line) * line_ticks;
        return after_phasing_lines(log, last_pulse + PHASING_PULSE_SHARE / 2 * line_ticks - line_ticks, line_ticks, black, white);
    }
    if (!chart.pulse_centres.empty()) {
        return after_phasing_lines(log, start_after_pulses(chart.pulse_centres, line_ticks) - line_ticks, line_ticks, black, white);
    }
    return std::nullopt;
}

// How far the phasing's line may be off. Through a fading channel the pulses
// wander with the paths' powers over seconds, together, which their spread
// alone does not tell: they may all lean by their scatter over the phasing,
// where they scatter by more than WANDER_SCALE_SHARE of a line (a tenth of a
// pixel at 640 wide; pulses heard clean or in noise scatter less). Where the
// two paths stand too close to be told apart, the pulses slide from the one
// to the other as their powers change, smoothly (each residual much like the
// next, WANDER_CORRELATION_MIN at least): a slide the fit takes for the
// line's length and leaves no scatter about, as much as FADING_LEAN_SECONDS
// over the phasing, a short path delay. Pulses told apart into two paths
// came through fading however little they scatter about them, and slide so too.
constexpr double WANDER_SCALE_SHARE = 1.5e-4;
constexpr double WANDER_CORRELATION_MIN = 0.3;
constexpr double FADING_LEAN_SECONDS = 0.0005;

double phasing_spread(const PhasingFit& fit, double line_ticks) {
    const bool leans = fit.correlation > WANDER_CORRELATION_MIN;
    const double lean = leans ? std::max(fit.scale, FADING_LEAN_SECONDS * PIT_CLOCK) : fit.scale;
    const bool fading = fit.two_paths || fit.scale > WANDER_SCALE_SHARE * line_ticks;
    const double wander = fading ? lean / std::max(1, fit.lines) : 0.0;
    return std::max(fit.line_spread, wander);
}

double picture_reach_ppm(const std::optional<PhasingFit>& fit, double line_ticks) {
    return fit ? std::max(PHASING_REFINE_FLOOR_PPM, PHASING_TRUST_SPREADS * phasing_spread(*fit, line_ticks) / line_ticks * 1e6)
               : PICTURE_SEARCH_PPM;
}

struct Estimate {
    double line_ticks;
    double spread;  // ticks: its standard error
};

// Two estimates of the same line, each as much as it can be trusted: the inverse of its variance.
Estimate combined(const Estimate& a, const Estimate& b) {
    const double wa = 1.0 / (a.spread * a.spread);
    const double wb = 1.0 / (b.spread * b.spread);
    return {(wa * a.line_ticks + wb * b.line_ticks) / (wa + wb), 1.0 / std::sqrt(wa + wb)};
}

// The line length made good on the picture within reach_ppm of line_ticks;
// where that still leaves doubt of a part of a pixel over the chart, the
// frame or margin that runs down it, the straightest thing on a chart, adds
// what it says. Without a phasing, all that is known beforehand is the reach.
double measured_line(const EdgeLog& log, double first_start, int lines, const std::optional<PhasingFit>& fit,
                     double line_ticks) {
    const double around = line_ticks;
    const double reach_ppm = picture_reach_ppm(fit, line_ticks);
    const double reach = around * reach_ppm * 1e-6;
    Estimate estimate = fit ? Estimate{fit->line_ticks, std::max(phasing_spread(*fit, around), PHASING_REFINE_FLOOR_PPM * 1e-6 * around)}
                            : Estimate{around, reach};
    // Near a phasing's line the picture is looked at column by column only.
    if (const std::optional<PictureLine> picture =
            line_from_picture(log, first_start, lines, line_ticks, reach_ppm, fit.has_value())) {
        // Set against a phasing, a line the picture shows only coarsely counts as little as the coarse look is sure of it.
        const double spread = picture->coarse_only ? COARSE_ALONE_SPREADS * picture->spread : picture->spread;
        estimate = fit ? combined(estimate, {picture->line_ticks, spread}) : Estimate{picture->line_ticks, picture->spread};
    }
    if (reach_ppm * 1e-6 * lines * LINE_PIXELS < FRAME_DOUBT_PIXELS) {
        return estimate.line_ticks;
    }
    // The frame is followed at the line it gives itself, pass after pass, and then weighed against the rest.
    std::optional<PictureLine> frame;
    double along = estimate.line_ticks;
    for (int pass = 0; pass < FRAME_PASSES; ++pass) {
        const std::optional<PictureLine> next = line_along_frame(log, first_start, lines, along);
        // A band that would put the line further off than all else allows is no frame.
        if (!next || std::fabs(next->line_ticks - around) > reach) {
            break;
        }
        frame = next;
        const double change = next->line_ticks - along;
        along = next->line_ticks;
        if (std::fabs(change) * lines < FRAME_SETTLED_PIXELS * along / LINE_PIXELS) {
            break;
        }
    }
    if (frame) {
        estimate = combined(estimate, {frame->line_ticks, frame->spread});
    }
    return estimate.line_ticks;
}

}  // namespace

namespace {

// The phasing, folded: the mean frequency at each of FOLD_COLUMNS places along
// the line over FOLD_LINES lines from `from`. A phasing shows a white pulse a
// twentieth of the line wide at one place and black all along the rest, even
// where noise and fades hide it on each line alone.
struct FoldedPulse {
    double offset;  // ticks from a line's start to the pulse's middle
    float black_hz;
    float white_hz;
};

// Whether the run of columns above `half` about `middle` (the row taken as a
// circle) is as wide as a phasing's pulse of `pulse` columns.
bool phasing_wide(const std::vector<double>& row, int middle, double half, int pulse) {
    const auto columns = static_cast<int>(row.size());
    const auto above = [&](int c) { return row[static_cast<size_t>((c % columns + columns) % columns)] > half; };
    int width = 0;
    for (int c = middle; above(c) && width < columns; --c) {
        ++width;
    }
    for (int c = middle + 1; above(c) && width < columns; ++c) {
        ++width;
    }
    return width >= FOLD_PULSE_WIDTH_MIN_SHARE * pulse && width <= FOLD_PULSE_WIDTH_MAX_SHARE * pulse;
}

std::optional<FoldedPulse> folded_pulse(const EdgeLog& log, double from, double line_ticks) {
    std::vector<double> folded(FOLD_COLUMNS, 0.0);
    std::vector<float> row(FOLD_COLUMNS);
    for (int line = 0; line < FOLD_LINES; ++line) {
        mean_frequencies(log, from + line * line_ticks, line_ticks / FOLD_COLUMNS, row);
        for (size_t c = 0; c < row.size(); ++c) {
            folded[c] += row[c] / FOLD_LINES;
        }
    }
    const auto pulse = static_cast<int>(std::lround(PHASING_PULSE_SHARE * FOLD_COLUMNS));
    double best = 0.0;
    int best_first = 0;
    for (int first = 0; first < FOLD_COLUMNS; ++first) {
        double sum = 0.0;
        for (int k = 0; k < pulse; ++k) {
            sum += folded[static_cast<size_t>((first + k) % FOLD_COLUMNS)];
        }
        if (sum > best) {
            best = sum;
            best_first = first;
        }
    }
    std::vector<double> rest;
    for (int k = pulse + FOLD_EDGE_COLUMNS; k < FOLD_COLUMNS - FOLD_EDGE_COLUMNS; ++k) {
        rest.push_back(folded[static_cast<size_t>((best_first + k) % FOLD_COLUMNS)]);
    }
    std::sort(rest.begin(), rest.end());
    const double white = best / pulse;
    const double black = rest[rest.size() / 2];
    // All the rest black: its brightest part stands far below the pulse.
    const double brightest = rest[static_cast<size_t>(FOLD_REST_QUANTILE * static_cast<double>(rest.size() - 1))];
    if (white - black < FOLD_CONTRAST_MIN_HZ || brightest - black > FOLD_REST_SHARE * (white - black) ||
        !phasing_wide(folded, best_first + pulse / 2, (black + white) / 2, pulse)) {
        return std::nullopt;
    }
    return FoldedPulse{(best_first + pulse / 2.0) / FOLD_COLUMNS * line_ticks, static_cast<float>(black),
                       static_cast<float>(white)};
}

// Where a phasing stands, pulse by pulse, out from one pulse at `anchor` both
// ways, each looked for a line on from the last found, until
// PHASING_ON_TOP_MISSES lines in a row show none: a fade or a crash loses a
// pulse or two, not the phasing.
std::vector<double> pulses_around(const EdgeLog& log, double anchor, double from, double to, double nominal,
                                  float black, float white) {
    std::vector<double> centres;
    for (const int way : {-1, 1}) {
        std::vector<double> found;
        double last = anchor;
        int misses = 0;
        for (int k = way < 0 ? 0 : 1; misses < PHASING_ON_TOP_MISSES; ++k) {
            const double at = last + way * (misses + 1) * nominal;
            if (at < from || at > to) {
                break;
            }
            std::optional<PulseTiming> pulse = pulse_from_phase(log, k == 0 ? anchor : at, nominal, black, white);
            // A pulse stands where the one before puts it; white elsewhere near it is the picture's.
            if (pulse && k > 0 && std::fabs(pulse->centre - at) > PULSE_FOLLOW_SHARE * nominal) {
                pulse.reset();
            }
            // And the line after it is black, as a phasing line is, not a picture's.
            size_t cursor = 0;
            const double half = PHASING_PULSE_SHARE * nominal;
            if (pulse && mean_frequency(log, pulse->centre + half, pulse->centre + nominal - half, cursor) >
                             black + PHASING_REST_SHARE * (white - black)) {
                pulse.reset();
            }
            misses = pulse ? 0 : misses + 1;
            if (pulse) {
                found.push_back(pulse->centre);
                last = pulse->centre;
            }
        }
        if (way < 0) {
            centres.assign(found.rbegin(), found.rend());
        } else {
            centres.insert(centres.end(), found.begin(), found.end());
        }
    }
    return centres;
}

// The pulses that the search kept before a picture it picked up under way,
// too few for a phasing, as they are where each is as wide as a phasing's:
// none where one is not, as where a dark picture's lines meet in a light
// margin, and the picture then from where the chart began.
ChartFound with_pulses_checked(const EdgeLog& log, const ChartFound& chart, double nominal) {
    if (!chart.under_way || chart.pulse_centres.empty() || chart.pulse_centres.size() >= static_cast<size_t>(PHASING_ON_TOP_MIN)) {
        return chart;
    }
    const auto pulse = static_cast<int>(std::lround(PHASING_PULSE_SHARE * FOLD_COLUMNS));
    std::vector<float> read(static_cast<size_t>(PULSE_LOOK_PULSES * pulse));
    std::vector<double> row(read.size());
    for (size_t i = 0; i < chart.pulse_centres.size(); ++i) {
        const double span = nominal / FOLD_COLUMNS;
        mean_frequencies(log, chart.pulse_centres[i] - static_cast<double>(read.size()) / 2 * span, span, read);
        std::copy(read.begin(), read.end(), row.begin());
        const double half = (chart.black_hz[i] + chart.white_hz[i]) / 2.0;
        if (!phasing_wide(row, static_cast<int>(row.size() / 2), half, pulse)) {
            ChartFound found = chart;
            found.pulse_centres.clear();
            found.black_hz.clear();
            found.white_hz.clear();
            found.picture_from = std::min(found.picture_from, found.start);
            return found;
        }
    }
    return chart;
}

// A chart whose phasing the search made out only in part (noise, fades), or
// not at all and took as its picture: the whole phasing, pulse by pulse, out
// from what the search found or from where the lines folded show one. The
// chart as it stands where none shows.
ChartFound with_phasing_on_top(const EdgeLog& log, const ChartFound& searched, double nominal) {
    const ChartFound chart = with_pulses_checked(log, searched, nominal);
    const double from = std::min(chart.start, chart.picture_from);
    std::optional<FoldedPulse> pulse;
    double anchor = 0.0;
    if (chart.pulse_centres.size() >= static_cast<size_t>(PHASING_ON_TOP_MIN)) {
        pulse = FoldedPulse{0.0, median(chart.black_hz), median(chart.white_hz)};
        anchor = chart.pulse_centres[chart.pulse_centres.size() / 2];
    }
    for (double at = from; !pulse && at < std::min(chart.end, from + PHASING_SECONDS_MAX * PIT_CLOCK);
         at += FOLD_LINES / 2 * nominal) {
        pulse = folded_pulse(log, at, nominal);
        anchor = pulse ? at + FOLD_LINES / 2 * nominal + pulse->offset : 0.0;
    }
    if (!pulse) {
        return chart;
    }
    const std::vector<double> centres = pulses_around(log, anchor, from - nominal, chart.end, nominal, pulse->black_hz, pulse->white_hz);
    // A phasing comes before the picture: one that begins well into it is the picture's own pattern.
    const double latest_begin = std::max(from, chart.picture_from) + PHASING_ON_TOP_LATE_LINES * nominal;
    if (centres.size() < std::max(chart.pulse_centres.size(), static_cast<size_t>(PHASING_ON_TOP_MIN)) ||
        centres.front() > latest_begin) {
        return chart;
    }
    ChartFound found = chart;
    found.pulse_centres = centres;
    found.black_hz.assign(centres.size(), pulse->black_hz);
    found.white_hz.assign(centres.size(), pulse->white_hz);
    found.picture_from = std::max(chart.picture_from, centres.back() + PHASING_PULSE_SHARE / 2 * nominal);
    return found;
}

// Without a phasing, the picture's edges may have been lined up at a lean
// (hatching, slanting strokes): a fold that stands its jumps clearly
// straighter wins, made good column by column within the pixel over the
// chart that it tells the length to.
constexpr double NEAR_REFINE_PIXELS = 1.0;

double straightened_line(const EdgeLog& log, double first_start, int lines, double nominal, double measured) {
    // The first line and the last may hold what came before the picture and the stop tone after it.
    const std::optional<double> straighter =
        straighter_line(log, first_start + measured, lines - 2, nominal, PICTURE_SEARCH_PPM, measured);
    if (!straighter) {
        return measured;
    }
    const double near_ppm = NEAR_REFINE_PIXELS / (std::max(1, lines) * LINE_PIXELS) * 1e6;
    const std::optional<PictureLine> fine = line_from_picture(log, first_start, lines, *straighter, near_ppm, true);
    return fine ? fine->line_ticks : *straighter;
}

// A frame or margins stand where the stop tone puts the line start, within
// what the line's length, measured on the picture, may carry it over the
// chart: where they do, they mark the seam down the middle of the chart, as
// the stop tone marks it after the last line; where they do not, they are
// some other mark of the picture.
constexpr double MARK_AT_THE_SEAM_SHARE = 2.0 / LINE_PIXELS;

bool shown_at_the_seam(PictureStartSign sign, double shown_start, double onset, double line_ticks) {
    return sign != PictureStartSign::none &&
           std::fabs(std::remainder(shown_start - onset, line_ticks)) <= MARK_AT_THE_SEAM_SHARE * line_ticks;
}

// A mark at the seam, measured down the whole picture, shows where its
// middle line starts; the stop tone shows exactly where the last line ended.
// The line is as long as puts both on the seam.
double line_through_seams(double picture_from, int lines, double shown_position, double onset, double line_ticks) {
    const double middle_seam = picture_from + ((lines - 1) / 2 + shown_position) * line_ticks;
    const double apart = std::round((onset - middle_seam) / line_ticks);
    return apart >= 1 ? (onset - middle_seam) / apart : line_ticks;
}

}  // namespace

ChartLines time_chart(const EdgeLog& log, const ChartFound& found, std::optional<int16_t> given_adjust) {
    const uint16_t speed_lpm = found.lpm;
    const ChartFound chart = with_phasing_on_top(log, found, 60.0 * PIT_CLOCK / speed_lpm);
    const double nominal = 60.0 * PIT_CLOCK / speed_lpm;
    ChartLines result{};
    const float black = chart.pulse_centres.empty() ? 0.0f : median(chart.black_hz);
    const float white = chart.pulse_centres.empty() ? 0.0f : median(chart.white_hz);
    const std::optional<PhasingFit> fit = refit_phasing(log, chart, nominal, black, white);
    double line_ticks = given_adjust ? receiver_line_ticks(speed_lpm, *given_adjust) : fit ? fit->line_ticks : nominal;
    result.slant = given_adjust ? SlantSource::given : fit ? SlantSource::phasing : SlantSource::picture;
    // The picture is measured from where its lines start, after any phasing
    // lines, whose own pulses would otherwise line up at the phasing's length.
    double first_start = line_start_after_phasing(log, chart, fit, line_ticks, black, white).value_or(chart.picture_from);
    if (!given_adjust) {
        const int lines = static_cast<int>((chart.end - first_start) / line_ticks);
        line_ticks = measured_line(log, first_start, lines, fit, line_ticks);
        if (!fit) {
            line_ticks = straightened_line(log, first_start, lines, nominal, line_ticks);
        }
    }
    if (const std::optional<double> start = line_start_after_phasing(log, chart, fit, line_ticks, black, white)) {
        first_start = *start;
        result.line_start = fit ? LineStartSource::phasing : LineStartSource::phasing_left;
    } else {
        const int lines = static_cast<int>((chart.end - chart.picture_from) / line_ticks);
        // The first whole line from the picture's start, at the frame.
        const PictureStart shown = line_start_in_picture(log, chart.picture_from, lines, line_ticks);
        first_start = chart.picture_from + shown.position * line_ticks;
        result.line_start = shown.sign == PictureStartSign::frame     ? LineStartSource::picture
                            : shown.sign == PictureStartSign::margins ? LineStartSource::picture_margins
                                                                      : LineStartSource::picture_guess;
        const std::optional<double> onset =
            chart.end_reason == ChartEnd::stop_tone ? stop_tone_onset_exact(log, chart.end, line_ticks) : std::nullopt;
        const bool marked = onset && shown_at_the_seam(shown.sign, first_start, *onset, line_ticks);
        // A frame stands where the page's edges meet; the margins' middle only as far as the ink either side allows.
        const bool framed = marked && shown.sign == PictureStartSign::frame;
        if (framed && !given_adjust) {
            line_ticks = line_through_seams(chart.picture_from, lines, shown.position, *onset, line_ticks);
        }
        if (onset && (framed || !marked)) {
            // The last line ends where the stop tone begins: every line starts a whole number of lines before.
            first_start = *onset - std::floor((*onset - chart.picture_from) / line_ticks) * line_ticks;
            result.line_start = marked ? result.line_start : LineStartSource::stop_tone;
        }
    }
    const double whole_lines = (chart.end - first_start) / line_ticks + LAST_LINE_SLACK;
    result.timing = {first_start, line_ticks, std::max(0, static_cast<int>(whole_lines))};
    result.image_adjust = given_adjust ? *given_adjust : adjust_for_line(speed_lpm, line_ticks);
    return result;
}

}  // namespace decode
