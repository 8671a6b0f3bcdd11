#include "decode/chart_timing.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

ChartLines time_chart(const EdgeLog& log, const ChartFound& chart, uint16_t speed_lpm,
                      std::optional<int16_t> given_adjust) {
    const double nominal = 60.0 * PIT_CLOCK / speed_lpm;
    ChartLines result{};
    std::optional<PhasingFit> fit = fit_phasing(chart.pulse_centres, nominal);
    const float black = fit ? median(chart.black_hz) : 0.0f;
    const float white = fit ? median(chart.white_hz) : 0.0f;
    if (fit) {
        // Every pulse measured again where the fit puts it, all alike.
        std::vector<double> centres;
        for (int line = 0; line < fit->lines; ++line) {
            if (const auto centre = pulse_centre(log, fit->first_centre + line * fit->line_ticks, nominal, black, white)) {
                centres.push_back(*centre);
            }
        }
        fit = fit_phasing(centres, nominal);
    }
    double line_ticks = given_adjust ? receiver_line_ticks(speed_lpm, *given_adjust) : nominal;
    double first_start = chart.picture_from;
    if (fit) {
        if (!given_adjust) {
            line_ticks = fit->line_ticks;
        }
        // A line starts where a pulse ends, half a pulse after its middle, so
        // line k ends with pulse k + 1: line `lines - 1` is the first not known to be phasing.
        const double pulse_half = PHASING_PULSE_SHARE / 2 * line_ticks;
        const double first_line = fit->first_centre + pulse_half;
        int line = fit->lines - 1;
        std::vector<float> scratch;
        const float threshold = (black + white) / 2;
        for (int more = 0; more < TRAILING_PHASING_MAX &&
                           is_phasing_line(log, first_line + line * line_ticks, line_ticks, threshold, scratch);
             ++more) {
            ++line;
        }
        first_start = first_line + line * line_ticks;
        result.slant = given_adjust ? SlantSource::given : SlantSource::phasing;
    } else if (given_adjust) {
        result.slant = SlantSource::given;
    } else {
        result.slant = SlantSource::picture;
    }
    if (!given_adjust) {
        const int lines = static_cast<int>((chart.end - first_start) / line_ticks);
        const double reach_ppm = fit ? std::max(PHASING_REFINE_FLOOR_PPM, PHASING_TRUST_SPREADS * fit->line_spread / line_ticks * 1e6)
                                     : PICTURE_SEARCH_PPM;
        line_ticks = line_from_picture(log, first_start, lines, line_ticks, reach_ppm);
    }
    const double whole_lines = (chart.end - first_start) / line_ticks + LAST_LINE_SLACK;
    result.timing = {first_start, line_ticks, std::max(0, static_cast<int>(whole_lines))};
    result.image_adjust = given_adjust ? *given_adjust : adjust_for_line(speed_lpm, line_ticks);
    return result;
}

}  // namespace decode
