#include "analysis/picture_seam.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/fax_standard.hpp"

namespace decode {

namespace {

// The jumps are read between spans of half a pixel at 640 wide; the search
// for the length leans folds of a pixel's spans, each line band of
// LEAN_BAND_LINES summed, in steps of LEAN_STEP_PPM.
constexpr int JUMP_COLUMNS = 2 * LINE_PIXELS;
constexpr int LEAN_COLUMNS = LINE_PIXELS;
constexpr int LEAN_BAND_LINES = 4;
constexpr double LEAN_STEP_PPM = 2.0;
// The straightest leans are each folded again, within a lean step either
// way at every NEAR_STEP_PPM; the best of those is the one set against the
// fold at the length measured otherwise, which it must beat by half as much
// again: an off-air chart's own long edges, a little curved, lean a fold
// straighter than its frame by a third.
constexpr int LEAN_CANDIDATES = 5;
constexpr double NEAR_STEP_PPM = 1.0;
constexpr double STRAIGHTER_SHARE = 1.5;
constexpr double APART_PIXELS = 1.0;
// The search looks at no more than this many lines from the middle of the
// chart: they tell the length to a fraction of a step already, and the
// search costs the square of the lines it folds.
constexpr int SEARCH_LINES_MAX = 400;

// The squared jump from each span of the line to the next, the last to the next line's first.
void add_jumps(const EdgeLog& log, double line_start, double line_ticks, std::vector<float>& spans,
               std::vector<double>& out) {
    const auto columns = out.size();
    mean_frequencies(log, line_start, line_ticks / static_cast<double>(columns), spans);
    for (size_t c = 0; c < columns; ++c) {
        const double jump = spans[c + 1] - spans[c];
        out[c] += jump * jump;
    }
}

double at_lean(const std::vector<double>& band, double x) {
    const auto columns = static_cast<long>(band.size());
    const double whole = std::floor(x);
    const double share = x - whole;
    const long c = (static_cast<long>(whole) % columns + columns) % columns;
    return (1 - share) * band[static_cast<size_t>(c)] + share * band[static_cast<size_t>((c + 1) % columns)];
}

// The most jumps a column gathers with the fold leant by `lean` columns a line.
double leant_peak(const std::vector<std::vector<double>>& bands, const std::vector<double>& middles, double lean) {
    std::vector<double> sum(bands.front().size(), 0.0);
    for (size_t b = 0; b < bands.size(); ++b) {
        const double shift = lean * middles[b];
        for (size_t c = 0; c < sum.size(); ++c) {
            sum[c] += at_lean(bands[b], static_cast<double>(c) + shift);
        }
    }
    return *std::max_element(sum.begin(), sum.end());
}

// The lengths, in ppm off around_ticks, at which the leant folds stand out most, the straightest first.
std::vector<double> straightest_leans(const EdgeLog& log, double first_line_start, int lines, double around_ticks,
                                      double reach_ppm) {
    std::vector<std::vector<double>> bands;
    std::vector<double> middles;
    std::vector<float> spans(LEAN_COLUMNS + 1);
    for (int first = 0; first + LEAN_BAND_LINES <= lines; first += LEAN_BAND_LINES) {
        std::vector<double> band(LEAN_COLUMNS, 0.0);
        for (int line = first; line < first + LEAN_BAND_LINES; ++line) {
            add_jumps(log, first_line_start + line * around_ticks, around_ticks, spans, band);
        }
        bands.push_back(std::move(band));
        middles.push_back(first + (LEAN_BAND_LINES - 1) / 2.0);
    }
    if (bands.empty()) {
        return {};
    }
    const int steps = static_cast<int>(std::floor(reach_ppm / LEAN_STEP_PPM));
    std::vector<double> peaks;
    for (int k = -steps; k <= steps; ++k) {
        peaks.push_back(leant_peak(bands, middles, k * LEAN_STEP_PPM * 1e-6 * LEAN_COLUMNS));
    }
    std::vector<std::pair<double, double>> standing;  // peak, ppm
    for (size_t i = 0; i < peaks.size(); ++i) {
        const bool over_left = i == 0 || peaks[i] >= peaks[i - 1];
        const bool over_right = i + 1 == peaks.size() || peaks[i] > peaks[i + 1];
        if (over_left && over_right) {
            standing.emplace_back(peaks[i], (static_cast<double>(i) - steps) * LEAN_STEP_PPM);
        }
    }
    std::sort(standing.begin(), standing.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<double> leans;
    for (size_t i = 0; i < std::min(standing.size(), static_cast<size_t>(LEAN_CANDIDATES)); ++i) {
        leans.push_back(standing[i].second);
    }
    return leans;
}

}  // namespace

double straight_jumps(const EdgeLog& log, double first_line_start, int lines, double line_ticks) {
    std::vector<double> columns(JUMP_COLUMNS, 0.0);
    std::vector<float> spans(JUMP_COLUMNS + 1);
    for (int line = 0; line < lines; ++line) {
        add_jumps(log, first_line_start + line * line_ticks, line_ticks, spans, columns);
    }
    return *std::max_element(columns.begin(), columns.end());
}

std::optional<double> straighter_line(const EdgeLog& log, double first_line_start, int lines, double around_ticks,
                                      double reach_ppm, double measured) {
    const int searched = std::min(lines, SEARCH_LINES_MAX);
    first_line_start += (lines - searched) / 2 * measured;
    lines = searched;
    const double at_measured = straight_jumps(log, first_line_start, lines, measured);
    double at_best = 0.0;
    double best = measured;
    for (const double lean_ppm : straightest_leans(log, first_line_start, lines, around_ticks, reach_ppm)) {
        for (double near = -LEAN_STEP_PPM; near <= LEAN_STEP_PPM; near += NEAR_STEP_PPM) {
            const double line_ticks = around_ticks * (1 + (lean_ppm + near) * 1e-6);
            const double jumps = straight_jumps(log, first_line_start, lines, line_ticks);
            if (jumps > at_best) {
                at_best = jumps;
                best = line_ticks;
            }
        }
    }
    // A fold tells the length to about a pixel over the lines: nearer than that, the one measured stands.
    const bool apart = std::fabs(best / measured - 1) * lines * LINE_PIXELS > APART_PIXELS;
    if (!apart || at_best <= STRAIGHTER_SHARE * at_measured) {
        return std::nullopt;
    }
    return best;
}

}  // namespace decode
