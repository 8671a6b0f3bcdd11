#include "decode/slant.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "rx/edge_timing.hpp"

namespace decode {

namespace {

constexpr int MIN_PULSES = 5;
// A pulse further off the fit than this share of a line, and this many times
// the others' spread, is no phasing pulse.
constexpr double OUTLIER_SHARE = 0.0005;
constexpr double OUTLIER_RMS_FACTOR = 4.0;

// Picture search: columns of the coarse pass, lines used at most, then a finer
// pass around the best coarse length.
constexpr int COARSE_COLUMNS = 160;
constexpr int FINE_COLUMNS = LINE_PIXELS;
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
    return PhasingFit{fit.intercept, fit.slope, static_cast<int>(kept_lines.back()) + 1,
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

namespace {

// Band profiles: two columns a pixel, bands of about this many lines, a shift
// looked for within this many profile columns either way.
constexpr int PROFILE_COLUMNS = 2 * RING_COLUMNS;
constexpr int BAND_LINES = 40;
constexpr int MIN_BANDS = 4;
constexpr int SHIFT_REACH = 12;
constexpr int REFINE_PASSES_MAX = 24;
constexpr double SETTLED_TICKS = 0.02;

// The mean frequency of each profile column over a band of lines, less the band's mean.
std::vector<double> band_profile(const EdgeLog& log, double first_start, int first_line, int lines, double line_ticks) {
    std::vector<double> profile(PROFILE_COLUMNS, 0.0);
    size_t cursor = 0;
    const double column_ticks = line_ticks / PROFILE_COLUMNS;
    for (int line = first_line; line < first_line + lines; ++line) {
        const double start = first_start + line * line_ticks;
        for (int c = 0; c < PROFILE_COLUMNS; ++c) {
            profile[static_cast<size_t>(c)] += mean_frequency(log, start + c * column_ticks, start + (c + 1) * column_ticks, cursor);
        }
    }
    double mean = 0;
    for (const double v : profile) {
        mean += v;
    }
    mean /= PROFILE_COLUMNS;
    for (double& v : profile) {
        v -= mean;
    }
    return profile;
}

double circular_correlation(const std::vector<double>& a, const std::vector<double>& b, int shift) {
    double sum = 0;
    for (int c = 0; c < PROFILE_COLUMNS; ++c) {
        sum += a[static_cast<size_t>(c)] * b[static_cast<size_t>((c + shift + PROFILE_COLUMNS) % PROFILE_COLUMNS)];
    }
    return sum;
}

// How many profile columns to the right the band stands of the reference, to a fraction of a column.
double band_shift(const std::vector<double>& band, const std::vector<double>& reference) {
    std::vector<double> scores;
    for (int shift = -SHIFT_REACH; shift <= SHIFT_REACH; ++shift) {
        scores.push_back(circular_correlation(reference, band, shift));
    }
    const auto peak = static_cast<size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    if (peak == 0 || peak + 1 == scores.size()) {
        return static_cast<double>(peak) - SHIFT_REACH;
    }
    // The parabola through the peak and its neighbours.
    const double left = scores[peak - 1];
    const double middle = scores[peak];
    const double right = scores[peak + 1];
    const double curvature = left - 2 * middle + right;
    const double offset = curvature < 0 ? 0.5 * (left - right) / curvature : 0.0;
    return static_cast<double>(peak) - SHIFT_REACH + offset;
}

}  // namespace

double refine_line_on_picture(const EdgeLog& log, double first_line_start, int lines, double line_ticks,
                              double max_ppm) {
    const int bands = lines / BAND_LINES;
    if (bands < MIN_BANDS) {
        return line_ticks;
    }
    const double reach = line_ticks * max_ppm * 1e-6;
    double refined = line_ticks;
    // The reference is the whole picture as it stands, still a little smeared by
    // the error being corrected: each pass takes part of it away, until a pass changes little.
    for (int pass = 0; pass < REFINE_PASSES_MAX; ++pass) {
        std::vector<std::vector<double>> profiles;
        std::vector<double> reference(PROFILE_COLUMNS, 0.0);
        for (int b = 0; b < bands; ++b) {
            profiles.push_back(band_profile(log, first_line_start, b * BAND_LINES, BAND_LINES, refined));
            for (int c = 0; c < PROFILE_COLUMNS; ++c) {
                reference[static_cast<size_t>(c)] += profiles.back()[static_cast<size_t>(c)];
            }
        }
        std::vector<double> middles;
        std::vector<double> shifts;
        for (int b = 0; b < bands; ++b) {
            middles.push_back((b + 0.5) * BAND_LINES);
            shifts.push_back(band_shift(profiles[static_cast<size_t>(b)], reference));
        }
        // A band that stands further right each line means lines that start too early: too short.
        const double columns_per_line = least_squares(middles, shifts).slope;
        const double before = refined;
        refined = std::clamp(refined + columns_per_line * refined / PROFILE_COLUMNS, line_ticks - reach, line_ticks + reach);
        if (std::fabs(refined - before) < SETTLED_TICKS) {
            break;
        }
    }
    return refined;
}

uint32_t receiver_line_ticks(uint16_t speed_lpm, int16_t adjust) {
    const Divisors divisors = divisors_for(speed_lpm, adjust);
    return static_cast<uint32_t>(RING_COLUMNS) * divisors.pixel + divisors.line_end;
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

}  // namespace decode
