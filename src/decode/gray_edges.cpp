#include "decode/gray_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/state.hpp"
#include "rx/tuning.hpp"

namespace decode {

namespace {

// Peaks are looked for in the histogram smoothed over this many bins either side.
constexpr int SMOOTHING = 3;
// Black and white are at least this far apart, and the weaker holds at least
// this share of the stronger's count.
constexpr double PEAK_DISTANCE_MIN_HZ = 400.0;
constexpr double PEAK_SHARE_MIN = 0.01;
constexpr int GRAY_STEPS = 15;

double period_of_bin(double bin) { return SHORTEST_PERIOD + PERIOD_BIN_TICKS * bin + 0.5; }
double hz_of_bin(double bin) { return PIT_CLOCK / period_of_bin(bin); }

// The peak's place between bins: the centroid of the bins around it.
double refined_peak(const std::array<double, PERIOD_BINS>& counts, int peak) {
    double weight = 0, moment = 0;
    for (int b = std::max(0, peak - SMOOTHING); b <= std::min(PERIOD_BINS - 1, peak + SMOOTHING); ++b) {
        weight += counts[static_cast<size_t>(b)];
        moment += counts[static_cast<size_t>(b)] * b;
    }
    return weight > 0 ? moment / weight : peak;
}

}  // namespace

std::optional<ToneEdges> find_tone_edges(const EdgeLog& log, Ticks from, Ticks to) {
    std::array<double, PERIOD_BINS> counts{};
    const uint64_t last = from < to ? edge_after(log, to - 1) : 0;
    for (uint64_t i = from > 0 ? edge_after(log, from - 1) : log.first; i < last; ++i) {
        counts[static_cast<size_t>(period_bin(period_after_edge(log, i)))] += 1;
    }
    // The clamped ends hold everything outside the fax band: no peak there.
    counts.front() = counts.back() = 0;
    std::array<double, PERIOD_BINS> smooth{};
    for (int b = 0; b < PERIOD_BINS; ++b) {
        for (int k = std::max(0, b - SMOOTHING); k <= std::min(PERIOD_BINS - 1, b + SMOOTHING); ++k) {
            smooth[static_cast<size_t>(b)] += counts[static_cast<size_t>(k)];
        }
    }
    const auto strongest = static_cast<int>(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    int other = -1;
    for (int b = 0; b < PERIOD_BINS; ++b) {
        const bool far_enough = std::fabs(hz_of_bin(b) - hz_of_bin(strongest)) >= PEAK_DISTANCE_MIN_HZ;
        const bool is_peak = (b == 0 || smooth[static_cast<size_t>(b)] >= smooth[static_cast<size_t>(b - 1)]) &&
                             (b == PERIOD_BINS - 1 || smooth[static_cast<size_t>(b)] >= smooth[static_cast<size_t>(b + 1)]);
        if (far_enough && is_peak && (other < 0 || smooth[static_cast<size_t>(b)] > smooth[static_cast<size_t>(other)])) {
            other = b;
        }
    }
    if (smooth[static_cast<size_t>(strongest)] <= 0 || other < 0 ||
        smooth[static_cast<size_t>(other)] < PEAK_SHARE_MIN * smooth[static_cast<size_t>(strongest)]) {
        return std::nullopt;
    }
    const double a = hz_of_bin(refined_peak(counts, strongest));
    const double b = hz_of_bin(refined_peak(counts, other));
    return ToneEdges{std::min(a, b), std::max(a, b)};
}

GrayMapping mapping_for_tones(const ToneEdges& tones) {
    const double step_hz = (tones.white_hz - tones.black_hz) / GRAY_STEPS;
    const auto edge_of = [](double hz) {
        return static_cast<uint16_t>(std::clamp(std::lround(PIT_CLOCK / hz), 1l, long{UINT16_MAX}));
    };
    return make_gray_mapping(edge_of(tones.black_hz - step_hz / 2), edge_of(tones.white_hz - step_hz / 2));
}

}  // namespace decode
