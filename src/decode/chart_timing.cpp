#include "decode/chart_timing.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fax_standard.hpp"
#include "decode/signal_analysis.hpp"
#include "decode/slant.hpp"

namespace decode {

namespace {

// How far off the nominal a picture may be searched for its line length.
constexpr double PICTURE_SEARCH_PPM = 400.0;
// Phasing lines after the last one found, looked at before the picture is taken to start.
constexpr int TRAILING_PHASING_MAX = 8;
// The end is found to a fraction of a line: a last line this much short still counts.
constexpr double LAST_LINE_SLACK = 0.25;
// The picture corrects a line measured on phasing by at most this many of the
// phasing's standard errors, and never by less than the floor.
constexpr double PHASING_TRUST_SPREADS = 1.5;
constexpr double PHASING_REFINE_FLOOR_PPM = 0.2;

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
    for (int line = 0; line < fit->lines; ++line) {
        if (const auto centre = pulse_centre(log, fit->first_centre + line * fit->line_ticks, nominal, black, white)) {
            centres.push_back(*centre);
        }
    }
    return fit_phasing(centres, nominal);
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

// Column sums of the mean frequency over the picture, FRAME_COLUMNS to a line.
constexpr int FRAME_COLUMNS = 2 * LINE_PIXELS;
// The band is the run of columns about the darkest whose darkness stands
// within this share of the way from the darkest to the median.
constexpr double FRAME_BAND_SHARE = 0.25;

}  // namespace

double frame_position(const EdgeLog& log, double first_line_start, int lines, double line_ticks) {
    std::vector<double> profile(FRAME_COLUMNS, 0.0);
    const double span = line_ticks / FRAME_COLUMNS;
    size_t cursor = 0;
    for (int line = 0; line < lines; ++line) {
        const double start = first_line_start + line * line_ticks;
        for (int c = 0; c < FRAME_COLUMNS; ++c) {
            profile[static_cast<size_t>(c)] += mean_frequency(log, start + c * span, start + (c + 1) * span, cursor);
        }
    }
    std::vector<double> sorted = profile;
    std::nth_element(sorted.begin(), sorted.begin() + FRAME_COLUMNS / 2, sorted.end());
    const auto darkest = static_cast<int>(std::min_element(profile.begin(), profile.end()) - profile.begin());
    const double limit = profile[static_cast<size_t>(darkest)] +
                         FRAME_BAND_SHARE * (sorted[FRAME_COLUMNS / 2] - profile[static_cast<size_t>(darkest)]);
    const auto at = [&](int c) { return profile[static_cast<size_t>((c % FRAME_COLUMNS + FRAME_COLUMNS) % FRAME_COLUMNS)]; };
    // The centroid of how far below the limit the band's columns stand, the line taken as a circle.
    double weight = 0.0;
    double moment = 0.0;
    for (int step : {-1, 1}) {
        for (int c = step < 0 ? darkest : darkest + 1; at(c) < limit && std::abs(c - darkest) < FRAME_COLUMNS / 2; c += step) {
            weight += limit - at(c);
            moment += (limit - at(c)) * (c + 0.5);
        }
    }
    const double column = weight > 0 ? moment / weight : darkest + 0.5;
    const double position = column / FRAME_COLUMNS;
    return position - std::floor(position);
}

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
        const int lines = static_cast<int>((chart.end - first_start) / line_ticks);
        line_ticks = line_from_picture(log, first_start, lines, line_ticks, picture_reach_ppm(fit, line_ticks));
    }
    if (const std::optional<double> start = line_start_after_phasing(log, chart, fit, line_ticks, black, white)) {
        first_start = *start;
        result.line_start = fit ? LineStartSource::phasing : LineStartSource::phasing_left;
    } else {
        const int lines = static_cast<int>((chart.end - chart.picture_from) / line_ticks);
        // The first whole line from the picture's start, at the frame.
        first_start = chart.picture_from + frame_position(log, chart.picture_from, lines, line_ticks) * line_ticks;
        result.line_start = LineStartSource::picture;
    }
    const double whole_lines = (chart.end - first_start) / line_ticks + LAST_LINE_SLACK;
    result.timing = {first_start, line_ticks, std::max(0, static_cast<int>(whole_lines))};
    result.image_adjust = given_adjust ? *given_adjust : adjust_for_line(speed_lpm, line_ticks);
    return result;
}

}  // namespace decode
