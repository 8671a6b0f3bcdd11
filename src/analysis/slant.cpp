#include "analysis/slant.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/fax_standard.hpp"
#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "rx/edge_timing.hpp"
#include "analysis/robust_line.hpp"

namespace decode {

namespace {

constexpr int MIN_PULSES = 5;
// Pulses that stand within this share of a line of a straight line are taken as on it.
constexpr double EXACT_PULSE_SHARE = 1e-5;

// Through a channel of two paths, the detector follows whichever is the
// stronger: each pulse stands where the first path puts it or one delay
// later. Over a shorter delay than TWO_PATH_DELAY_MIN_SECONDS the pulses
// wander between the paths rather than jump, and groups made of them would
// mislead. Two such groups stand apart by at least TWO_PATH_DELAY_MIN_SECONDS
// and at most TWO_PATH_DELAY_MAX_SECONDS, TWO_PATH_APART_SPREADS of their own
// spread, and hold TWO_PATH_GROUP_MIN pulses each at least.
constexpr double TWO_PATH_DELAY_MIN_SECONDS = 0.0012;
constexpr double TWO_PATH_DELAY_MAX_SECONDS = 0.003;
constexpr double TWO_PATH_APART_SPREADS = 4.0;
constexpr size_t TWO_PATH_GROUP_MIN = 3;
constexpr int TWO_PATH_PASSES = 4;

// Down to TWO_PATH_CLOSE_DELAY_MIN_SECONDS the pulses still jump where they
// come to the line in no long slides: each pulse's residual about the one
// line much like the next's by at most TWO_PATH_JUMPS_CORRELATION_MAX.
constexpr double TWO_PATH_CLOSE_DELAY_MIN_SECONDS = 0.0009;
constexpr double TWO_PATH_JUMPS_CORRELATION_MAX = 0.5;

// A split into two groups leaves at most this share of one line's scatter.
constexpr double TWO_PATH_SCATTER_SHARE = 0.7;

// Where each pulse jumps to one path or the other, the pulses fill a band
// between the two paths' lines and leave its middle empty. Its edges, two
// parallel lines with TWO_PATH_BAND_EDGE of the pulses' weight beyond each,
// are the paths' own, whatever share of the pulses strays between them or
// beyond, and its middle tells the one path from the other. A band is two
// paths where at most TWO_PATH_EMPTY_MIDDLE_SHARE of the weight stands within
// a quarter of its width of the middle (one path's pulses, scattered, hold
// twice that there) and it is as wide as paths that pulses jump between,
// TWO_PATH_CLOSE_DELAY_MIN_SECONDS to TWO_PATH_DELAY_MAX_SECONDS: the pulses
// of closer paths slide across it.
constexpr double TWO_PATH_BAND_EDGE = 0.15;
constexpr double TWO_PATH_EMPTY_MIDDLE_SHARE = 0.2;

struct TwoPathBand {
    double intercept;  // of the middle line
    double slope;
    double width;      // ticks: between the edges, the paths' delay
};

std::optional<TwoPathBand> two_path_band(std::span<const double> lines, std::span<const double> centres,
                                         std::span<const double> weights) {
    const std::optional<QuantileBand> edges = fit_quantile_band(lines, centres, weights, TWO_PATH_BAND_EDGE);
    if (!edges) {
        return std::nullopt;
    }
    const TwoPathBand band{(edges->low_intercept + edges->high_intercept) / 2, edges->slope,
                           edges->high_intercept - edges->low_intercept};
    double inside = 0.0, total = 0.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        inside += std::fabs(centres[i] - band.intercept - band.slope * lines[i]) < band.width / 4 ? weights[i] : 0.0;
        total += weights[i];
    }
    if (band.width < TWO_PATH_CLOSE_DELAY_MIN_SECONDS * PIT_CLOCK || band.width > TWO_PATH_DELAY_MAX_SECONDS * PIT_CLOCK ||
        inside > TWO_PATH_EMPTY_MIDDLE_SHARE * total) {
        return std::nullopt;
    }
    return band;
}

// The median of the steps from each pulse to the next, a line apiece.
double neighbours_slope(std::span<const double> lines, std::span<const double> centres, std::span<const double> weights) {
    std::vector<double> steps;
    for (size_t i = 0; i + 1 < centres.size(); ++i) {
        if (weights[i] > 0 && weights[i + 1] > 0 && lines[i + 1] > lines[i]) {
            steps.push_back((centres[i + 1] - centres[i]) / (lines[i + 1] - lines[i]));
        }
    }
    if (steps.empty()) {
        return 0.0;
    }
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// The delay between the two groups of residuals, split where they stand
// furthest apart for their spread; nullopt where they make one group.
std::optional<double> two_path_delay(std::span<const double> residuals, std::span<const double> weights,
                                     double delay_min_seconds, double& early_middle) {
    std::vector<double> sorted;
    for (size_t i = 0; i < residuals.size(); ++i) {
        if (weights[i] > 0) {
            sorted.push_back(residuals[i]);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    if (n < 2 * TWO_PATH_GROUP_MIN) {
        return std::nullopt;
    }
    const auto squares_about_mean = [&](size_t from, size_t to, double& mean) {
        mean = 0.0;
        for (size_t i = from; i < to; ++i) {
            mean += sorted[i] / static_cast<double>(to - from);
        }
        double squares = 0.0;
        for (size_t i = from; i < to; ++i) {
            squares += (sorted[i] - mean) * (sorted[i] - mean);
        }
        return squares;
    };
    double best_squares = std::numeric_limits<double>::max();
    double delay = 0.0;
    for (size_t split = TWO_PATH_GROUP_MIN; split + TWO_PATH_GROUP_MIN <= n; ++split) {
        double early = 0.0, late = 0.0;
        const double squares = squares_about_mean(0, split, early) + squares_about_mean(split, n, late);
        if (squares < best_squares) {
            best_squares = squares;
            delay = late - early;
            early_middle = early;
        }
    }
    const double spread = std::sqrt(best_squares / static_cast<double>(n - 2));
    if (delay < delay_min_seconds * PIT_CLOCK || delay > TWO_PATH_DELAY_MAX_SECONDS * PIT_CLOCK ||
        delay < TWO_PATH_APART_SPREADS * spread) {
        return std::nullopt;
    }
    return delay;
}

// The weighted mean residual about the fit of the pulses left where they
// came (early) and of those moved back by a path's delay (late); nullopt
// where either path holds no weight.
struct PathMeans {
    double early;
    double late;
};
std::optional<PathMeans> path_means(std::span<const double> lines, std::span<const double> centres,
                                    std::span<const double> moved, const RobustLine& fit) {
    double early = 0, late = 0, early_weight = 0, late_weight = 0;
    for (size_t i = 0; i < centres.size(); ++i) {
        const double r = centres[i] - fit.intercept - fit.slope * lines[i];
        const bool is_late = moved[i] != centres[i];
        (is_late ? late : early) += fit.weights[i] * r;
        (is_late ? late_weight : early_weight) += fit.weights[i];
    }
    if (early_weight <= 0 || late_weight <= 0) {
        return std::nullopt;
    }
    return PathMeans{early / early_weight, late / late_weight};
}

// Where the fit's line stands through every pulse as it came, each path's
// as it weighs; nullopt where none weighs.
std::optional<double> intercept_of_all(std::span<const double> lines, std::span<const double> centres,
                                       const RobustLine& fit) {
    double offset = 0.0, weight = 0.0;
    for (size_t i = 0; i < centres.size(); ++i) {
        offset += fit.weights[i] * (centres[i] - fit.slope * lines[i]);
        weight += fit.weights[i];
    }
    return weight > 0 ? std::optional<double>(offset / weight) : std::nullopt;
}

// The line through the pulses, those of the second path moved back by the
// delay between the two: all the pulses tell the line's length as exactly as
// one path would, and the line stands where the pulses do on the whole. The
// groups are told apart about a line of `slope`; nullopt where the pulses
// make one group about it.
std::optional<RobustLine> two_path_line(std::span<const double> lines, std::span<const double> centres,
                                        std::span<const double> weights, double min_scale, double slope,
                                        double delay_min_seconds) {
    std::vector<double> residuals(centres.size());
    for (size_t i = 0; i < centres.size(); ++i) {
        residuals[i] = centres[i] - slope * lines[i];
    }
    double early_middle = 0.0;
    std::optional<double> delay = two_path_delay(residuals, weights, delay_min_seconds, early_middle);
    if (!delay) {
        return std::nullopt;
    }
    std::optional<RobustLine> fit;
    std::vector<double> moved(centres.size());
    for (int pass = 0; pass < TWO_PATH_PASSES && delay; ++pass) {
        // Against the first path's line, the early group stands about 0 and the late one about the delay.
        const double split = (pass == 0 ? early_middle : 0.0) + *delay / 2;
        for (size_t i = 0; i < centres.size(); ++i) {
            moved[i] = centres[i] - (residuals[i] > split ? *delay : 0.0);
        }
        fit = fit_robust_line(lines, moved, weights, min_scale);
        if (!fit) {
            return std::nullopt;
        }
        for (size_t i = 0; i < centres.size(); ++i) {
            residuals[i] = centres[i] - fit->intercept - fit->slope * lines[i];
        }
        const std::optional<PathMeans> means = path_means(lines, centres, moved, *fit);
        if (!means) {
            break;
        }
        *delay = means->late - means->early;
    }
    // The picture comes through the same paths as the phasing did, each line
    // by the stronger: it stands where the pulses stand on the whole.
    fit->intercept = intercept_of_all(lines, centres, *fit).value_or(fit->intercept);
    return fit;
}

// The line of a two-path band: each pulse over its middle moved back by the
// band's width onto the first path's line, and one robust line through them
// all, split again about where that puts the middle; standing where the pulses
// do on the whole, as the picture, heard through the same paths, does.
std::optional<PhasingFit> band_fit(std::span<const double> lines, std::span<const double> centres,
                                   std::span<const double> weights, const TwoPathBand& band, double min_scale) {
    double middle = band.intercept;
    double slope = band.slope;
    double width = band.width;
    std::optional<RobustLine> fit;
    std::vector<double> moved(centres.size());
    for (int pass = 0; pass < TWO_PATH_PASSES; ++pass) {
        for (size_t i = 0; i < centres.size(); ++i) {
            moved[i] = centres[i] - (centres[i] - middle - slope * lines[i] > 0 ? width : 0.0);
        }
        fit = fit_robust_line(lines, moved, weights, min_scale);
        if (!fit) {
            return std::nullopt;
        }
        const std::optional<PathMeans> means = path_means(lines, centres, moved, *fit);
        if (!means) {
            break;
        }
        width = means->late - means->early;
        slope = fit->slope;
        middle = fit->intercept + means->early + width / 2;
    }
    const std::optional<double> intercept = intercept_of_all(lines, centres, *fit);
    if (!intercept || fit->inliers < static_cast<size_t>(MIN_PULSES)) {
        return std::nullopt;
    }
    double weight = 0.0, moment = 0.0, last = 0.0;
    for (size_t i = 0; i < centres.size(); ++i) {
        weight += fit->weights[i];
        moment += fit->weights[i] * lines[i];
        last = fit->weights[i] > 0 ? lines[i] : last;
    }
    return PhasingFit{*intercept, fit->slope, static_cast<int>(last) + 1, moment / weight,
                      static_cast<int>(fit->inliers), fit->slope_spread, fit->scale, fit->correlation, true};
}

}  // namespace

std::optional<PhasingFit> fit_phasing(std::span<const double> pulse_centres, std::span<const double> weights,
                                      double nominal_line_ticks) {
    if (pulse_centres.size() < static_cast<size_t>(MIN_PULSES)) {
        return std::nullopt;
    }
    std::vector<double> lines;
    for (const double c : pulse_centres) {
        lines.push_back(std::round((c - pulse_centres.front()) / nominal_line_ticks));
    }
    const double min_scale = EXACT_PULSE_SHARE * nominal_line_ticks;
    const std::optional<RobustLine> one_line = fit_robust_line(lines, pulse_centres, weights, min_scale);
    if (!one_line || one_line->inliers < static_cast<size_t>(MIN_PULSES)) {
        return std::nullopt;
    }
    std::optional<RobustLine> fit = one_line;
    bool two_paths = false;
    // The groups are told apart about the line through all the pulses, or, where
    // they come in runs that lean it, about the one that pulses next to each other
    // give, most of which one path hears both of. A split that leaves the pulses
    // scattered about as widely as one line does is no split.
    const double delay_min_seconds = one_line->correlation <= TWO_PATH_JUMPS_CORRELATION_MAX
                                         ? TWO_PATH_CLOSE_DELAY_MIN_SECONDS
                                         : TWO_PATH_DELAY_MIN_SECONDS;
    for (const double slope : {one_line->slope, neighbours_slope(lines, pulse_centres, weights)}) {
        const std::optional<RobustLine> two =
            two_path_line(lines, pulse_centres, weights, min_scale, slope, delay_min_seconds);
        if (two && two->inliers >= static_cast<size_t>(MIN_PULSES) && two->scale < TWO_PATH_SCATTER_SHARE * fit->scale) {
            fit = two;
            two_paths = true;
        }
    }
    double last = 0;
    double moment = 0;
    double weight = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        last = fit->weights[i] > 0 ? lines[i] : last;
        moment += fit->weights[i] * lines[i];
        weight += fit->weights[i];
    }
    PhasingFit phasing{fit->intercept, fit->slope, static_cast<int>(last) + 1, moment / weight, static_cast<int>(fit->inliers),
                       fit->slope_spread, fit->scale, fit->correlation, two_paths};
    // Pulses that jump from path to path, some caught between them: the band
    // they fill tells the paths apart where groups split about one line do not.
    std::vector<double> kept(weights.begin(), weights.end());
    for (size_t i = 0; i < kept.size(); ++i) {
        kept[i] = one_line->weights[i] > 0 ? kept[i] : 0.0;
    }
    if (const std::optional<TwoPathBand> band = two_path_band(lines, pulse_centres, kept)) {
        // Of two ways of telling the paths apart, the one that leaves each pulse nearer its own path's line.
        const std::optional<PhasingFit> banded = band_fit(lines, pulse_centres, kept, *band, min_scale);
        if (banded && (!two_paths || banded->scale < phasing.scale)) {
            phasing = *banded;
        }
    }
    return phasing;
}

std::optional<PhasingFit> fit_phasing(std::span<const double> pulse_centres, double nominal_line_ticks) {
    const std::vector<double> weights(pulse_centres.size(), 1.0);
    return fit_phasing(pulse_centres, weights, nominal_line_ticks);
}

namespace {

// The picture is looked at as a small image of the mean frequency over equal
// spans of each line, and its horizontal differences: an edge that stands in
// the same place on line y and on line y + gap shows as a peak of their
// correlation at the shift that a wrong line length puts between them, gap
// times the drift a line. Several gaps are looked at and must agree, so that
// what stands straight over the whole chart wins over a slanting line.
// A coarse look over the whole search range, then a fine one from there.
struct Look {
    int columns;
    int gap_max;  // lines between the lines compared, at most
    int gap_min;  // and at least; the gaps in between are halves
    int edge_span;  // columns either side of an edge whose means it sets against each other
};
constexpr Look COARSE_LOOK{160, 64, 4, 1};
constexpr Look FINE_LOOK{640, 1 << 20, 16, 3};
// After the coarse look, the fine one searches a reach wide enough to hold
// the slanting lines of a chart (meridians, isobars) beside what stands
// straight: its edges are set narrower, so that their peaks stand apart
// rather than merge into one that leans between them. Near a phasing's line
// there is no such neighbour to part from, and the wider edges are steadier in noise.
constexpr Look PLACING_LOOK{640, 1 << 20, 16, 2};
// Shifts looked at beyond the reach, either side; candidate drifts a column
// of the largest gap's shift.
constexpr int SHIFT_SLACK = 2;
constexpr int DRIFT_STEPS_PER_SHIFT = 4;
// Below this correlation a gap, on the whole, the picture holds nothing that
// runs straight down it (noise, random blocks, slanting lines alone): it
// cannot tell the line length. Lettering scores 0.07 and more, a frame or grid near 1.
// Where the coarse look has made out something straight, the fine look only
// places it: a real chart heard through noise scores less at 640 columns
// than at 160, and is no less straight for it.
constexpr double STRAIGHT_CORRELATION_MIN = 0.05;
// A gap refines the drift where its own peak stands this near where the gaps together put it.
constexpr double PEAK_NEAR = 0.5;
// Each look finds its peak to about this share of a column, at its largest gap.
constexpr double PEAK_COLUMNS_OFF = 0.1;
// The fine look starts from a coarse estimate good to about this share of a coarse column over its largest gap.
constexpr double COARSE_COLUMNS_OFF = 0.5;

struct PictureEdges {
    int lines;      // rows: one every `step` lines of the picture
    int columns;
    int step;
    std::vector<float> values;  // lines x columns
    std::vector<double> norms;  // of each line
    const float* line(int y) const { return values.data() + static_cast<size_t>(y) * static_cast<size_t>(columns); }
};

// A long picture is looked at one line in so many, for no more than ROWS_MAX of them.
constexpr int ROWS_MAX = 960;
int line_step(int lines) { return std::max(1, (lines + ROWS_MAX - 1) / ROWS_MAX); }

// How much a line says, from how much its frequency jumps from pixel to
// pixel: the median jump, robust to the picture's own edges, is small on a
// line heard well and large where a fade leaves only noise. Each line weighs
// the inverse of that noise's variance, floored so that lines heard well
// weigh alike.
constexpr int QUALITY_COLUMNS = 640;
constexpr double QUALITY_NOISE_FLOOR_HZ = 40.0;

double line_weight(const EdgeLog& log, double start, double line_ticks, std::vector<float>& quality) {
    mean_frequencies(log, start, line_ticks / QUALITY_COLUMNS, quality);
    std::vector<float> jumps(quality.size() - 1);
    for (size_t c = 0; c + 1 < quality.size(); ++c) {
        jumps[c] = std::fabs(quality[c + 1] - quality[c]);
    }
    std::nth_element(jumps.begin(), jumps.begin() + static_cast<std::ptrdiff_t>(jumps.size() / 2), jumps.end());
    const double noise = jumps[jumps.size() / 2];
    return QUALITY_NOISE_FLOOR_HZ * QUALITY_NOISE_FLOOR_HZ / (noise * noise + QUALITY_NOISE_FLOOR_HZ * QUALITY_NOISE_FLOOR_HZ);
}

// Horizontal differences of the mean frequency over `columns` spans of each line, each line by its weight.
PictureEdges picture_edges(const EdgeLog& log, double first_line_start, int lines, double line_ticks, int columns,
                           int edge_span) {
    const int step = line_step(lines);
    const int rows = (lines + step - 1) / step;
    PictureEdges edges{rows, columns, step, std::vector<float>(static_cast<size_t>(rows) * static_cast<size_t>(columns)),
                       std::vector<double>(static_cast<size_t>(rows))};
    std::vector<float> row(static_cast<size_t>(columns));
    std::vector<float> quality(QUALITY_COLUMNS);
    const double span = line_ticks / columns;
    size_t cursor = 0;
    for (int y = 0; y < rows; ++y) {
        const double start = first_line_start + y * step * line_ticks;
        for (int c = 0; c < columns; ++c) {
            row[static_cast<size_t>(c)] = static_cast<float>(mean_frequency(log, start + c * span, start + (c + 1) * span, cursor));
        }
        const double weight = line_weight(log, start, line_ticks, quality);
        float* out = edges.values.data() + static_cast<size_t>(y) * static_cast<size_t>(columns);
        double squares = 0.0;
        for (int c = 0; c < columns; ++c) {
            float after = 0.0f;
            float before = 0.0f;
            for (int k = 0; k < edge_span; ++k) {
                after += row[static_cast<size_t>((c + 1 + k) % columns)];
                before += row[static_cast<size_t>((c - k + columns) % columns)];
            }
            out[c] = static_cast<float>(weight * (after - before));
            squares += static_cast<double>(out[c]) * out[c];
        }
        edges.norms[static_cast<size_t>(y)] = std::sqrt(squares);
    }
    return edges;
}

// The correlation of the later line shifted by each of shifts low..high
// columns against the earlier, over every pair of rows `gap` apart, as a share of what it could be.
std::vector<double> gap_correlation(const PictureEdges& edges, int gap, int low, int high) {
    std::vector<double> sums(static_cast<size_t>(high - low + 1), 0.0);
    const auto width = static_cast<size_t>(edges.columns);
    double most = 0.0;
    for (int y = 0; y + gap < edges.lines; ++y) {
        const float* early = edges.line(y);
        const float* late = edges.line(y + gap);
        most += edges.norms[static_cast<size_t>(y)] * edges.norms[static_cast<size_t>(y + gap)];
        for (int shift = low; shift <= high; ++shift) {
            const auto offset = static_cast<size_t>(((shift % edges.columns) + edges.columns) % edges.columns);
            // The line taken as a circle, in two straight runs.
            float sum = 0.0f;
            for (size_t c = 0; c + offset < width; ++c) {
                sum += early[c] * late[c + offset];
            }
            for (size_t c = width - offset; c < width; ++c) {
                sum += early[c] * late[c + offset - width];
            }
            sums[static_cast<size_t>(shift - low)] += sum;
        }
    }
    for (double& v : sums) {
        v = most > 0 ? v / most : 0.0;
    }
    return sums;
}

// The peak of values near `around` (an index), to a fraction of a step: the
// parabola through the highest of the three nearest and its neighbours.
double peak_near(const std::vector<double>& values, double around) {
    const auto last = static_cast<long>(values.size()) - 1;
    const long centre = std::clamp(std::lround(around), 1L, std::max(1L, last - 1));
    long peak = centre;
    for (long i = centre - 1; i <= centre + 1; ++i) {
        if (i >= 0 && i <= last && values[static_cast<size_t>(i)] > values[static_cast<size_t>(peak)]) {
            peak = i;
        }
    }
    if (peak == 0 || peak == last) {
        return static_cast<double>(peak);
    }
    const double left = values[static_cast<size_t>(peak - 1)];
    const double middle = values[static_cast<size_t>(peak)];
    const double right = values[static_cast<size_t>(peak + 1)];
    const double curvature = left - 2 * middle + right;
    return static_cast<double>(peak) + (curvature < 0 ? 0.5 * (left - right) / curvature : 0.0);
}

// The values read between their steps, smoothly (Catmull-Rom).
double read_between(const std::vector<double>& values, double at) {
    const auto last = static_cast<long>(values.size()) - 1;
    const auto whole = static_cast<long>(std::floor(at));
    const double t = at - static_cast<double>(whole);
    const auto v = [&](long i) { return values[static_cast<size_t>(std::clamp(i, 0L, last))]; };
    const double p0 = v(whole - 1), p1 = v(whole), p2 = v(whole + 1), p3 = v(whole + 2);
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

struct GapLook {
    int gap;  // lines
    int low;  // the shift of values[0]
    std::vector<double> values;
};

// Columns a line that the picture drifts, within +- reach: the drift at which
// the gaps' correlations add up most, then made good on each gap's own peak there.
std::optional<double> column_drift(const PictureEdges& edges, const Look& look, double reach, double straight_min) {
    std::vector<GapLook> gaps;
    for (int rows = std::min(look.gap_max / edges.step, edges.lines / 2); rows * edges.step >= look.gap_min && rows > 0;
         rows /= 2) {
        const int gap = rows * edges.step;
        const int low = static_cast<int>(std::floor(-reach * gap)) - SHIFT_SLACK;
        const int high = static_cast<int>(std::ceil(reach * gap)) + SHIFT_SLACK;
        gaps.push_back({gap, low, gap_correlation(edges, rows, low, high)});
    }
    if (gaps.empty()) {
        return std::nullopt;
    }
    const double step = 1.0 / (DRIFT_STEPS_PER_SHIFT * gaps.front().gap);
    const int steps = static_cast<int>(std::ceil(reach / step));
    std::vector<double> together;
    for (int i = -steps; i <= steps; ++i) {
        double sum = 0.0;
        for (const GapLook& g : gaps) {
            sum += read_between(g.values, i * step * g.gap - g.low);
        }
        together.push_back(sum);
    }
    const auto best = std::max_element(together.begin(), together.end()) - together.begin();
    const double drift = (static_cast<double>(best) - steps) * step;
    if (together[static_cast<size_t>(best)] < straight_min * static_cast<double>(gaps.size())) {
        return std::nullopt;  // nothing on the chart stands straight down it
    }
    // Each gap measures the drift to a column of its shift: the long ones weigh most.
    double weight = 0.0;
    double moment = 0.0;
    for (const GapLook& g : gaps) {
        const double expected = drift * g.gap - g.low;
        const double peak = peak_near(g.values, expected);
        if (std::fabs(peak - expected) <= PEAK_NEAR) {
            const double w = static_cast<double>(g.gap) * g.gap;
            weight += w;
            moment += w * (peak + g.low) / g.gap;
        }
    }
    return weight > 0 ? moment / weight : drift;
}

// The drift a line, as a share of the line; nullopt where nothing stands
// straight, by a correlation of straight_min a gap.
std::optional<double> drift_on_picture(const EdgeLog& log, double first_line_start, int lines, double line_ticks,
                                       const Look& look, double reach_ppm, double straight_min) {
    const PictureEdges edges = picture_edges(log, first_line_start, lines, line_ticks, look.columns, look.edge_span);
    const double reach = look.columns * reach_ppm * 1e-6;
    const std::optional<double> drift = column_drift(edges, look, reach, straight_min);
    return drift ? std::optional<double>(std::clamp(*drift, -reach, reach) / look.columns) : std::nullopt;
}

}  // namespace

std::optional<PictureLine> line_from_picture(const EdgeLog& log, double first_line_start, int lines, double around_ticks,
                                             double reach_ppm, bool fine_only) {
    if (lines < 2 * COARSE_LOOK.gap_min) {
        return std::nullopt;
    }
    // The coarse look is needed only where the reach is wider than what the fine look covers from it.
    const int coarse_gap = std::min(COARSE_LOOK.gap_max, lines / 2);
    const double coarse_ppm_off = COARSE_COLUMNS_OFF / coarse_gap / COARSE_LOOK.columns * 1e6;
    double coarse = around_ticks;
    std::optional<PictureLine> coarse_line;
    if (!fine_only && reach_ppm > coarse_ppm_off) {
        const std::optional<double> drift = drift_on_picture(log, first_line_start, lines, around_ticks, COARSE_LOOK, reach_ppm, STRAIGHT_CORRELATION_MIN);
        if (!drift) {
            return std::nullopt;
        }
        coarse *= 1 + *drift;
        coarse_line = PictureLine{coarse, PEAK_COLUMNS_OFF / coarse_gap / COARSE_LOOK.columns * around_ticks, true};
    }
    const double fine_ppm = fine_only ? reach_ppm : std::min(reach_ppm, coarse_ppm_off);
    const Look& fine_look = coarse_line ? PLACING_LOOK : FINE_LOOK;
    const double fine_min = coarse_line ? 0.0 : STRAIGHT_CORRELATION_MIN;
    const std::optional<double> fine = drift_on_picture(log, first_line_start, lines, coarse, fine_look, fine_ppm, fine_min);
    if (!fine) {
        return coarse_line;  // straight things that only the coarse look, less troubled by noise, makes out
    }
    const double reach = around_ticks * reach_ppm * 1e-6;
    const int fine_gap = std::min(FINE_LOOK.gap_max, lines / 2);
    return PictureLine{std::clamp(coarse * (1 + *fine), around_ticks - reach, around_ticks + reach),
                       PEAK_COLUMNS_OFF / fine_gap / FINE_LOOK.columns * around_ticks};
}

namespace {

// The frame is looked for in column means, FRAME_COLUMNS to a line, over bands of FRAME_BAND_LINES.
constexpr int FRAME_COLUMNS = 2 * LINE_PIXELS;
constexpr int FRAME_BAND_LINES = 32;
constexpr int FRAME_BANDS_MIN = 4;
// The band is the run of columns about the darkest that stand within this
// share of the way from the darkest to the median; over the whole chart it
// stands at least this share of the median below it.
constexpr double FRAME_BAND_SHARE = 0.5;
constexpr double FRAME_CONTRAST_MIN = 0.12;
// A band of lines has its frame within this many columns of where the whole chart has it.
// Followed from band to band, it moves at most this many columns from one to the next.
constexpr int FRAME_STEP = 8;
// A frame is at most this many columns wide, and anything else stands at most this share as deep.
constexpr int FRAME_WIDTH_MAX = 64;
constexpr double FRAME_ALONE_SHARE = 0.75;
// A frame's two strokes stand at most this many columns apart across the margins.
constexpr int TWIN_APART_MAX = 64;
// A band's frame is made good over this many columns either side of it, in
// passes until a pass moves it by less than FRAME_REFINE_SETTLED columns.
constexpr int FRAME_REFINE_COLUMNS = 40;
constexpr int FRAME_REFINE_PASSES = 6;
constexpr double FRAME_REFINE_SETTLED = 0.002;
// The margins are looked for on up to MARGIN_LINES lines (MARGIN_LINES_MIN at
// least) at MARGIN_COLUMNS a line. Ink is darker than halfway from the
// darkest MARGIN_INK_QUANTILE of the picture to its paper; a clean column is
// inked on MARGIN_INK_SHARE of the lines at most (noise). The two margins are
// MARGIN_RUN_MIN pixels wide together at least, MARGIN_WIDER times as wide as
// any other clean run.
constexpr int MARGIN_LINES = 240;
constexpr int MARGIN_LINES_MIN = 32;
constexpr int MARGIN_COLUMNS = 2 * LINE_PIXELS;
constexpr double MARGIN_INK_QUANTILE = 0.02;
constexpr double MARGIN_PAPER_QUANTILE = 0.75;
constexpr double MARGIN_INK_SHARE = 0.01;
constexpr int MARGIN_RUN_MIN = 6;
constexpr int MARGIN_WIDER = 2;
// A band's frame is found to about this many columns at best.
constexpr double FRAME_COLUMN_EXACT = 0.05;

using Profile = std::vector<double>;

// The mean frequency of each column over each band of lines, and the mean line of each band.
struct Bands {
    std::vector<Profile> profiles;
    std::vector<double> middles;
};

Bands band_profiles(const EdgeLog& log, double first_line_start, int lines, double line_ticks) {
    const auto count = static_cast<size_t>(std::max(1, lines / FRAME_BAND_LINES));
    Bands bands{std::vector<Profile>(count, Profile(FRAME_COLUMNS, 0.0)), std::vector<double>(count, 0.0)};
    std::vector<int> taken(count, 0);
    const double span = line_ticks / FRAME_COLUMNS;
    size_t cursor = 0;
    for (int line = 0; line < lines; line += line_step(lines)) {
        // The lines past the last whole band fall in it.
        const auto b = std::min(static_cast<size_t>(line / FRAME_BAND_LINES), count - 1);
        Profile& band = bands.profiles[b];
        const double start = first_line_start + line * line_ticks;
        for (int c = 0; c < FRAME_COLUMNS; ++c) {
            band[static_cast<size_t>(c)] += mean_frequency(log, start + c * span, start + (c + 1) * span, cursor);
        }
        bands.middles[b] += line;
        ++taken[b];
    }
    for (size_t b = 0; b < count; ++b) {
        bands.middles[b] /= std::max(1, taken[b]);
    }
    return bands;
}

double at_column(const Profile& p, int c) { return p[static_cast<size_t>((c % FRAME_COLUMNS + FRAME_COLUMNS) % FRAME_COLUMNS)]; }

double median_of(Profile values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The centroid of the dark run about column `darkest`, in columns (not wrapped), against `limit`.
double dark_centroid(const Profile& p, int darkest, double limit) {
    double weight = 0.0;
    double moment = 0.0;
    for (const int step : {-1, 1}) {
        for (int c = step < 0 ? darkest : darkest + 1; at_column(p, c) < limit && std::abs(c - darkest) < FRAME_COLUMNS / 2;
             c += step) {
            weight += limit - at_column(p, c);
            moment += (limit - at_column(p, c)) * (c + 0.5);
        }
    }
    return weight > 0 ? moment / weight : darkest + 0.5;
}

struct Frame {
    double column;  // not wrapped
    bool clear;     // dark enough against the rest to be a frame
};

// The darkest band of the chart; clear when it is dark enough, narrow, and
// alone: no other column away from it comes near its darkness (as on a page
// of stripes or a grid of lines alike, or the dark end of a shading).
Frame whole_frame(const Profile& whole) {
    const auto darkest = static_cast<int>(std::min_element(whole.begin(), whole.end()) - whole.begin());
    const double median = median_of(whole);
    const double floor = whole[static_cast<size_t>(darkest)];
    const double depth = median - floor;
    const double limit = floor + FRAME_BAND_SHARE * depth;
    int width = 0;
    for (int c = darkest; at_column(whole, c) < limit && width < FRAME_COLUMNS; --c) {
        ++width;
    }
    for (int c = darkest + 1; at_column(whole, c) < limit && width < FRAME_COLUMNS; ++c) {
        ++width;
    }
    bool alone = true;
    for (int c = 0; c < FRAME_COLUMNS && alone; ++c) {
        const int apart = std::abs((c - darkest + FRAME_COLUMNS + FRAME_COLUMNS / 2) % FRAME_COLUMNS - FRAME_COLUMNS / 2);
        alone = apart <= width / 2 + FRAME_STEP || median - at_column(whole, c) < FRAME_ALONE_SHARE * depth;
    }
    return {dark_centroid(whole, darkest, limit),
            depth >= FRAME_CONTRAST_MIN * median && width <= FRAME_WIDTH_MAX && alone};
}

// The dark run about the darkest column within FRAME_STEP columns of
// `around`: its centroid below half the way up to the brightest near it.
double dip_near(const Profile& band, double around) {
    const auto centre = static_cast<int>(std::lround(around));
    int darkest = centre;
    double brightest = at_column(band, centre);
    for (int c = centre - FRAME_STEP; c <= centre + FRAME_STEP; ++c) {
        darkest = at_column(band, c) < at_column(band, darkest) ? c : darkest;
        brightest = std::max(brightest, at_column(band, c));
    }
    return dark_centroid(band, darkest, at_column(band, darkest) + 0.5 * (brightest - at_column(band, darkest)));
}

// The frame followed from band to band, out from the middle band: it moves
// only a little from one band to the next, however far the line is off.
std::vector<double> followed_frame(const std::vector<Profile>& bands, double around) {
    std::vector<double> columns(bands.size());
    const size_t middle = bands.size() / 2;
    columns[middle] = dip_near(bands[middle], around);
    for (size_t b = middle + 1; b < bands.size(); ++b) {
        columns[b] = dip_near(bands[b], columns[b - 1]);
    }
    for (size_t b = middle; b-- > 0;) {
        columns[b] = dip_near(bands[b], columns[b + 1]);
    }
    return columns;
}

double between_columns(const Profile& p, double x) {
    const double whole = std::floor(x);
    const auto c = static_cast<int>(whole);
    return at_column(p, c) + (x - whole) * (at_column(p, c + 1) - at_column(p, c));
}

// The shift of `band` against `model` about column `at`, from `start`: the
// least squares fit of the band to the model moved, step by step (each band
// and the model on the same level and contrast first), to a small part of a column.
double shift_against(const Profile& band, const Profile& model, int at, double start) {
    double shift = start;
    for (int pass = 0; pass < FRAME_REFINE_PASSES; ++pass) {
        double mb = 0, mm = 0, sb = 0, sm = 0;
        constexpr int N = 2 * FRAME_REFINE_COLUMNS + 1;
        for (int k = -FRAME_REFINE_COLUMNS; k <= FRAME_REFINE_COLUMNS; ++k) {
            mb += between_columns(band, at + k + shift) / N;
            mm += at_column(model, at + k) / N;
        }
        for (int k = -FRAME_REFINE_COLUMNS; k <= FRAME_REFINE_COLUMNS; ++k) {
            sb += std::pow(between_columns(band, at + k + shift) - mb, 2);
            sm += std::pow(at_column(model, at + k) - mm, 2);
        }
        if (sb <= 0 || sm <= 0) {
            return start;
        }
        const double gain = std::sqrt(sm / sb);
        double along = 0, slope_squares = 0;
        for (int k = -FRAME_REFINE_COLUMNS; k <= FRAME_REFINE_COLUMNS; ++k) {
            const double residual = (between_columns(band, at + k + shift) - mb) * gain - (at_column(model, at + k) - mm);
            const double slope = (at_column(model, at + k + 1) - at_column(model, at + k - 1)) / 2;
            along += residual * slope;
            slope_squares += slope * slope;
        }
        const double step = slope_squares > 0 ? std::clamp(along / slope_squares, -1.0, 1.0) : 0.0;
        shift -= step;
        if (std::fabs(step) < FRAME_REFINE_SETTLED) {
            break;
        }
    }
    return std::fabs(shift - start) <= FRAME_STEP ? shift : start;
}

// The frame of each band, from where following it put it, made good against
// the frame of all the bands laid on each other there.
std::vector<double> refined_frame(const std::vector<Profile>& bands, const std::vector<double>& followed) {
    const int at = static_cast<int>(std::lround(followed[bands.size() / 2]));
    Profile model(FRAME_COLUMNS, 0.0);
    for (size_t b = 0; b < bands.size(); ++b) {
        const auto offset = static_cast<int>(std::lround(followed[b])) - at;
        for (int c = 0; c < FRAME_COLUMNS; ++c) {
            model[static_cast<size_t>(c)] += at_column(bands[b], c + offset);
        }
    }
    std::vector<double> columns(bands.size());
    for (size_t b = 0; b < bands.size(); ++b) {
        columns[b] = at + shift_against(bands[b], model, at, followed[b] - at);
    }
    return columns;
}

Profile summed(const std::vector<Profile>& bands) {
    Profile whole(FRAME_COLUMNS, 0.0);
    for (const Profile& band : bands) {
        for (size_t c = 0; c < whole.size(); ++c) {
            whole[c] += band[c];
        }
    }
    return whole;
}

}  // namespace

namespace {

// The middle of the widest run of columns that no line inks, where the page's
// right and left margins meet, in columns of MARGIN_COLUMNS; nullopt where no
// run stands out as the widest, or is too narrow to be the two margins.
std::optional<double> margin_middle(const EdgeLog& log, double first_line_start, int lines, double line_ticks) {
    const int step = std::max(1, lines / MARGIN_LINES);
    std::vector<float> values;
    std::vector<float> row(MARGIN_COLUMNS);
    int rows = 0;
    for (int line = 0; line < lines; line += step, ++rows) {
        mean_frequencies(log, first_line_start + line * line_ticks, line_ticks / MARGIN_COLUMNS, row);
        values.insert(values.end(), row.begin(), row.end());
    }
    if (rows < MARGIN_LINES_MIN) {
        return std::nullopt;
    }
    std::vector<float> sorted = values;
    const auto at = [&](double q) {
        const auto k = static_cast<std::ptrdiff_t>(q * static_cast<double>(sorted.size() - 1));
        std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
        return sorted[static_cast<size_t>(k)];
    };
    const float ink = at(MARGIN_INK_QUANTILE);
    const float paper = at(MARGIN_PAPER_QUANTILE);
    const float middle = (ink + paper) / 2;
    std::vector<int> inked(MARGIN_COLUMNS, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        inked[i % MARGIN_COLUMNS] += values[i] < middle ? 1 : 0;
    }
    const int clean_most = static_cast<int>(MARGIN_INK_SHARE * rows);
    // The runs of clean columns round the line: the widest, and the widest of the others.
    std::vector<std::pair<int, int>> runs;  // first column, length
    int start = -1;
    for (int c = 0; c < 2 * MARGIN_COLUMNS; ++c) {
        const bool clean = inked[static_cast<size_t>(c % MARGIN_COLUMNS)] <= clean_most;
        if (clean && start < 0) {
            start = c;
        }
        if ((!clean || c == 2 * MARGIN_COLUMNS - 1) && start >= 0) {
            if (start < MARGIN_COLUMNS && c - start < MARGIN_COLUMNS) {
                runs.emplace_back(start, c - start);
            }
            start = -1;
        }
    }
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (runs.empty() || paper - ink <= 0 || runs.front().second < MARGIN_RUN_MIN * MARGIN_COLUMNS / LINE_PIXELS) {
        return std::nullopt;
    }
    if (runs.size() > 1 && runs[1].second * MARGIN_WIDER > runs.front().second) {
        return std::nullopt;
    }
    return runs.front().first + runs.front().second / 2.0;
}

}  // namespace

namespace {

// A frame drawn inside a margin shows twice where the page's edges meet: its
// right stroke, the two margins, its left stroke. The middle between the
// darkest band and the one dark band as deep within TWIN_APART_MAX columns
// of it on one side only, and no other as deep anywhere; nullopt without.
std::optional<double> twin_frame_middle(const Profile& whole) {
    const auto darkest = static_cast<int>(std::min_element(whole.begin(), whole.end()) - whole.begin());
    const double median = median_of(whole);
    const double depth = median - whole[static_cast<size_t>(darkest)];
    if (depth < FRAME_CONTRAST_MIN * median) {
        return std::nullopt;
    }
    const auto deep = [&](int c) { return median - at_column(whole, c) >= FRAME_ALONE_SHARE * depth; };
    int near = darkest;
    while (deep(near - 1) && darkest - near < FRAME_WIDTH_MAX) {
        --near;
    }
    int far = darkest;
    while (deep(far + 1) && far - darkest < FRAME_WIDTH_MAX) {
        ++far;
    }
    std::optional<int> twin;
    int twins = 0;
    for (const int way : {-1, 1}) {
        const int from = way < 0 ? near : far;
        for (int k = FRAME_STEP; k <= TWIN_APART_MAX; ++k) {
            if (deep(from + way * k)) {
                twin = from + way * k;
                ++twins;
                break;
            }
        }
    }
    if (twins != 1) {
        return std::nullopt;
    }
    // The twin's own run, and nothing else as deep on the whole page.
    int twin_near = *twin, twin_far = *twin;
    while (deep(twin_near - 1) && *twin - twin_near < FRAME_WIDTH_MAX) {
        --twin_near;
    }
    while (deep(twin_far + 1) && twin_far - *twin < FRAME_WIDTH_MAX) {
        ++twin_far;
    }
    const int low = std::min(near, twin_near), high = std::max(far, twin_far);
    for (int c = high + 1; c < low + FRAME_COLUMNS; ++c) {
        if (deep(c)) {
            return std::nullopt;
        }
    }
    int twin_floor = twin_near;
    for (int c = twin_near; c <= twin_far; ++c) {
        twin_floor = at_column(whole, c) < at_column(whole, twin_floor) ? c : twin_floor;
    }
    const auto stroke = [&](int floor) {
        return dark_centroid(whole, floor, at_column(whole, floor) + FRAME_BAND_SHARE * (median - at_column(whole, floor)));
    };
    return (stroke(darkest) + stroke(twin_floor)) / 2;
}

}  // namespace

PictureStart line_start_in_picture(const EdgeLog& log, double first_line_start, int lines, double line_ticks) {
    const Profile whole = summed(band_profiles(log, first_line_start, lines, line_ticks).profiles);
    const Frame frame = whole_frame(whole);
    PictureStart start{frame.column / FRAME_COLUMNS, frame.clear ? PictureStartSign::frame : PictureStartSign::none};
    if (!frame.clear) {
        if (const std::optional<double> middle = twin_frame_middle(whole)) {
            start = {*middle / FRAME_COLUMNS, PictureStartSign::frame};
        }
    }
    if (start.sign == PictureStartSign::none) {
        if (const std::optional<double> margins = margin_middle(log, first_line_start, lines, line_ticks)) {
            start = {*margins / MARGIN_COLUMNS, PictureStartSign::margins};
        }
    }
    start.position -= std::floor(start.position);
    return start;
}

std::optional<PictureLine> line_along_frame(const EdgeLog& log, double first_line_start, int lines, double line_ticks) {
    const Bands bands = band_profiles(log, first_line_start, lines, line_ticks);
    const Frame frame = whole_frame(summed(bands.profiles));
    if (bands.profiles.size() < static_cast<size_t>(FRAME_BANDS_MIN) || !frame.clear) {
        return std::nullopt;
    }
    // A band where the frame is lost (a fade, a crash) does not pull the line.
    const std::vector<double> columns = refined_frame(bands.profiles, followed_frame(bands.profiles, frame.column));
    const std::vector<double> weights(columns.size(), 1.0);
    const std::optional<RobustLine> fit = fit_robust_line(bands.middles, columns, weights, FRAME_COLUMN_EXACT);
    if (!fit) {
        return std::nullopt;
    }
    // A frame further right each line means lines that start too early: too short.
    const double spread = std::max(fit->slope_spread, FRAME_COLUMN_EXACT / (FRAME_BAND_LINES * std::sqrt(fit->inliers)));
    return PictureLine{line_ticks * (1 + fit->slope / FRAME_COLUMNS), line_ticks * spread / FRAME_COLUMNS};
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
