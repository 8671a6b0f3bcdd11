#include "analysis/chart_timing.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fax_standard.hpp"
#include "analysis/signal_analysis.hpp"
#include "analysis/pulse_timing.hpp"
#include "analysis/slant.hpp"

namespace decode {

namespace {

// How far off the nominal a picture may be searched for its line length.
constexpr double PICTURE_SEARCH_PPM = 400.0;
// Phasing lines after the last one found, looked at before the picture is taken to start.
constexpr int TRAILING_PHASING_MAX = 8;
// The end is found to a fraction of a line: a last line this much short still counts.
constexpr double LAST_LINE_SLACK = 0.25;
// The picture corrects a line measured on phasing by at most this many of the
// phasing's standard errors, and never by less than the floor: a short
// phasing's spread is itself uncertain.
constexpr double PHASING_TRUST_SPREADS = 4.0;
constexpr double PHASING_REFINE_FLOOR_PPM = 0.2;
// Passes along the frame: each measures what the one before left. They are
// made where the line length is in doubt by this much over the chart.
constexpr int FRAME_PASSES = 3;
// A pass that moves the last line by less than this has settled it.
constexpr double FRAME_SETTLED_PIXELS = 0.1;
constexpr double FRAME_DOUBT_PIXELS = 0.25;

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

// From the line that `line_start` begins, the first that is no phasing line.
double after_phasing_lines(const EdgeLog& log, double line_start, double line_ticks, float black, float white) {
    std::vector<float> scratch;
    const float threshold = (black + white) / 2;
    for (int more = 0; more < TRAILING_PHASING_MAX && is_phasing_line(log, line_start, line_ticks, threshold, scratch);
         ++more) {
        line_start += line_ticks;
    }
    return line_start;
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
        // Line k of the fit ends with pulse k + 1: line `lines - 1` is the first not known to be phasing.
        const double first_line = fit->first_centre + PHASING_PULSE_SHARE / 2 * line_ticks;
        return after_phasing_lines(log, first_line + (fit->lines - 1) * line_ticks, line_ticks, black, white);
    }
    if (!chart.pulse_centres.empty()) {
        return after_phasing_lines(log, start_after_pulses(chart.pulse_centres, line_ticks), line_ticks, black, white);
    }
    return std::nullopt;
}

double picture_reach_ppm(const std::optional<PhasingFit>& fit, double line_ticks) {
    return fit ? std::max(PHASING_REFINE_FLOOR_PPM, PHASING_TRUST_SPREADS * fit->line_spread / line_ticks * 1e6)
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
    Estimate estimate = fit ? Estimate{fit->line_ticks, std::max(fit->line_spread, PHASING_REFINE_FLOOR_PPM * 1e-6 * around)}
                            : Estimate{around, reach};
    if (const std::optional<PictureLine> picture = line_from_picture(log, first_start, lines, line_ticks, reach_ppm)) {
        estimate = fit ? combined(estimate, {picture->line_ticks, picture->spread}) : Estimate{picture->line_ticks, picture->spread};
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

ChartLines time_chart(const EdgeLog& log, const ChartFound& chart, std::optional<int16_t> given_adjust) {
    const uint16_t speed_lpm = chart.lpm;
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
        line_ticks = measured_line(log, first_start, static_cast<int>((chart.end - first_start) / line_ticks), fit, line_ticks);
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
    }
    const double whole_lines = (chart.end - first_start) / line_ticks + LAST_LINE_SLACK;
    result.timing = {first_start, line_ticks, std::max(0, static_cast<int>(whole_lines))};
    result.image_adjust = given_adjust ? *given_adjust : adjust_for_line(speed_lpm, line_ticks);
    return result;
}

}  // namespace decode
