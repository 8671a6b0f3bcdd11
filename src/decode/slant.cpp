#include "decode/slant.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/state.hpp"
#include "rx/edge_timing.hpp"

namespace {

constexpr int MIN_PULSES = 5;
// A pulse further off the fit than this share of a line, and this many times
// the others' spread, is no phasing pulse.
constexpr double OUTLIER_SHARE = 0.0005;
constexpr double OUTLIER_RMS_FACTOR = 4.0;
constexpr int COLUMNS_PER_LINE = 640;

// Picture search: columns of the coarse pass, lines used at most, then a finer
// pass around the best coarse length.
constexpr int COARSE_COLUMNS = 160;
constexpr int FINE_COLUMNS = 640;
constexpr int MAX_LINES_USED = 600;
constexpr double FINE_STEPS_PER_COARSE = 8.0;

struct LineFit {
    double intercept;
    double slope;
};

LineFit least_squares(std::span<const double> x, std::span<const double> y) {
    const auto n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double denominator = n * sxx - sx * sx;
    const double slope = denominator != 0 ? (n * sxy - sx * sy) / denominator : 0.0;
    return {(sy - slope * sx) / n, slope};
}

// How well the columns line up at a line length: the variance of the column means.
double column_alignment(const EdgeLog& log, double first_line_start, int lines, double line_ticks, int columns,
                        std::vector<double>& sums) {
    sums.assign(static_cast<size_t>(columns), 0.0);
    const int used = std::min(lines, MAX_LINES_USED);
    size_t cursor = 0;
    for (int u = 0; u < used; ++u) {
        const int line = static_cast<int>(static_cast<int64_t>(u) * lines / used);
        const double start = first_line_start + line * line_ticks;
        for (int c = 0; c < columns; ++c) {
            const double t = start + (c + 0.5) * line_ticks / columns;
            const uint16_t period = period_at(log, static_cast<Ticks>(t), cursor);
            sums[static_cast<size_t>(c)] += period;
        }
    }
    double mean = 0;
    for (const double s : sums) {
        mean += s;
    }
    mean /= columns;
    double variance = 0;
    for (const double s : sums) {
        variance += (s - mean) * (s - mean);
    }
    return variance;
}

double best_line(const EdgeLog& log, double first_line_start, int lines, double low, double high, double step,
                 int columns) {
    std::vector<double> sums;
    double best = low;
    double best_score = -1;
    for (double candidate = low; candidate <= high; candidate += step) {
        const double score = column_alignment(log, first_line_start, lines, candidate, columns, sums);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

}  // namespace

std::optional<PhasingFit> fit_phasing(std::span<const double> pulse_centres, double nominal_line_ticks) {
    if (pulse_centres.size() < static_cast<size_t>(MIN_PULSES)) {
        return std::nullopt;
    }
    std::vector<double> lines;
    std::vector<double> centres(pulse_centres.begin(), pulse_centres.end());
    for (const double c : centres) {
        lines.push_back(std::round((c - centres.front()) / nominal_line_ticks));
    }
    // Refit without the pulse that stands furthest off the line, for as long as one stands clearly off it.
    LineFit fit = least_squares(lines, centres);
    while (lines.size() >= static_cast<size_t>(MIN_PULSES)) {
        size_t worst = 0;
        double worst_residual = 0;
        double squares = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const double residual = std::fabs(centres[i] - (fit.intercept + fit.slope * lines[i]));
            squares += residual * residual;
            if (residual > worst_residual) {
                worst_residual = residual;
                worst = i;
            }
        }
        const double others_rms = std::sqrt((squares - worst_residual * worst_residual) / static_cast<double>(lines.size() - 1));
        if (worst_residual <= OUTLIER_SHARE * nominal_line_ticks || worst_residual <= OUTLIER_RMS_FACTOR * others_rms) {
            break;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(worst));
        centres.erase(centres.begin() + static_cast<std::ptrdiff_t>(worst));
        fit = least_squares(lines, centres);
    }
    if (lines.size() < static_cast<size_t>(MIN_PULSES)) {
        return std::nullopt;
    }
    const std::vector<double>& kept_lines = lines;
    return PhasingFit{fit.intercept, fit.slope, static_cast<int>(kept_lines.back() - kept_lines.front()) + 1,
                      static_cast<int>(kept_lines.size())};
}

double line_from_picture(const EdgeLog& log, double first_line_start, int lines, double nominal_line_ticks,
                         double max_ppm) {
    if (lines < 2) {
        return nominal_line_ticks;
    }
    // Coarse steps move the last line by half a coarse column; fine steps by a sixteenth of a pixel or so.
    const double coarse_step = nominal_line_ticks / COARSE_COLUMNS / 2 / lines;
    const double reach = nominal_line_ticks * max_ppm * 1e-6;
    const double coarse = best_line(log, first_line_start, lines, nominal_line_ticks - reach,
                                    nominal_line_ticks + reach, coarse_step, COARSE_COLUMNS);
    const double fine_step = coarse_step / FINE_STEPS_PER_COARSE;
    return best_line(log, first_line_start, lines, coarse - coarse_step, coarse + coarse_step, fine_step,
                     FINE_COLUMNS);
}

uint32_t receiver_line_ticks(uint16_t speed_lpm, int16_t adjust) {
    lpm = speed_lpm;
    image_adjust = adjust;
    compute_divisors();
    return static_cast<uint32_t>(COLUMNS_PER_LINE) * pixel_divisor + line_end_divisor;
}

int16_t adjust_for_line(uint16_t speed_lpm, double line_ticks) {
    // The line grows by about 60 / lpm ticks per unit of adjust; search around the estimate.
    const double per_unit = 60.0 / speed_lpm;
    const double estimate = (line_ticks - receiver_line_ticks(speed_lpm, 0)) / per_unit;
    constexpr int SEARCH = 8;
    int best = 0;
    double best_error = std::numeric_limits<double>::max();
    for (int offset = -SEARCH; offset <= SEARCH; ++offset) {
        const auto candidate = static_cast<int>(std::clamp(std::lround(estimate) + offset, long{INT16_MIN}, long{INT16_MAX}));
        const double error = std::fabs(receiver_line_ticks(speed_lpm, static_cast<int16_t>(candidate)) - line_ticks);
        if (error < best_error) {
            best_error = error;
            best = candidate;
        }
    }
    return static_cast<int16_t>(best);
}
