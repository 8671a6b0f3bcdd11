#include "analysis/gray_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace decode {

namespace {

// The signal is read in windows this long: long enough that noise averages
// out of each, short beside a phasing pulse (25 ms at 120 lines a minute).
constexpr double WINDOW_SECONDS = 0.002;
// The histogram of those readings, in bins this wide over the band where
// black and white can stand.
constexpr double BIN_HZ = 5.0;
constexpr double LOWEST_HZ = 1000.0;
constexpr double HIGHEST_HZ = 3000.0;
constexpr int BINS = static_cast<int>((HIGHEST_HZ - LOWEST_HZ) / BIN_HZ);
// Peaks are looked for in the histogram smoothed over this many bins either
// side, and placed at the centroid of the bins as far around them.
constexpr int SMOOTHING = 6;
// Black and white are at least this far apart, and each holds at least this
// share of the count of the strongest peak.
constexpr double PEAK_DISTANCE_MIN_HZ = 400.0;
constexpr double PEAK_SHARE_MIN = 0.01;
constexpr int GRAY_STEPS = 15;
// Phasing lines enough for a white peak of their pulses alone.
constexpr size_t PHASING_LINES_MIN = 4;
// A picture of fine lines on blank paper (or of light detail on black) shows
// its paper alone: the other tone stands the standard's swing from it.
constexpr double STANDARD_SWING_HZ = 800.0;
constexpr double STANDARD_MIDDLE_HZ = 1900.0;

using Histogram = std::array<double, BINS>;

double hz_of_bin(double bin) { return LOWEST_HZ + BIN_HZ * (bin + 0.5); }

Histogram window_histogram(const EdgeLog& log, Ticks from, Ticks to) {
    Histogram counts{};
    const double window = WINDOW_SECONDS * PIT_CLOCK;
    size_t cursor = 0;
    for (double t = static_cast<double>(from); t + window <= static_cast<double>(to); t += window) {
        const double bin = (mean_frequency(log, t, t + window, cursor) - LOWEST_HZ) / BIN_HZ;
        if (bin >= 0 && bin < BINS) {
            counts[static_cast<size_t>(bin)] += 1;
        }
    }
    return counts;
}

Histogram smoothed(const Histogram& counts) {
    Histogram smooth{};
    for (int b = 0; b < BINS; ++b) {
        for (int k = std::max(0, b - SMOOTHING); k <= std::min(BINS - 1, b + SMOOTHING); ++k) {
            smooth[static_cast<size_t>(b)] += counts[static_cast<size_t>(k)];
        }
    }
    return smooth;
}

// The peak's place between bins: the centroid of the bins around it.
double refined_peak(const Histogram& counts, int peak) {
    double weight = 0, moment = 0;
    for (int b = std::max(0, peak - SMOOTHING); b <= std::min(BINS - 1, peak + SMOOTHING); ++b) {
        weight += counts[static_cast<size_t>(b)];
        moment += counts[static_cast<size_t>(b)] * b;
    }
    return weight > 0 ? moment / weight : peak;
}

bool is_peak(const Histogram& smooth, int b, double least) {
    const double here = smooth[static_cast<size_t>(b)];
    return here >= least && here > 0 && (b == 0 || here >= smooth[static_cast<size_t>(b - 1)]) &&
           (b == BINS - 1 || here >= smooth[static_cast<size_t>(b + 1)]);
}

// The commonest frequency taken as the paper, white above the middle of the
// band, black below it; nullopt where the signal holds no frequency in the band.
std::optional<ToneEdges> paper_alone(const EdgeLog& log, Ticks from, Ticks to) {
    const Histogram counts = window_histogram(log, from, to);
    const Histogram smooth = smoothed(counts);
    const auto peak = static_cast<int>(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    if (smooth[static_cast<size_t>(peak)] <= 0) {
        return std::nullopt;
    }
    const double paper_hz = hz_of_bin(refined_peak(counts, peak));
    return paper_hz >= STANDARD_MIDDLE_HZ ? ToneEdges{paper_hz - STANDARD_SWING_HZ, paper_hz}
                                          : ToneEdges{paper_hz, paper_hz + STANDARD_SWING_HZ};
}

}  // namespace

// Black and white are the outermost peaks: between them stand the grays of
// the picture, which may well be more common than either.
std::optional<ToneEdges> find_tone_edges(const EdgeLog& log, Ticks from, Ticks to) {
    const Histogram counts = window_histogram(log, from, to);
    const Histogram smooth = smoothed(counts);
    const double least = PEAK_SHARE_MIN * *std::max_element(smooth.begin(), smooth.end());
    int black = 0;
    while (black < BINS && !is_peak(smooth, black, least)) {
        ++black;
    }
    int white = BINS - 1;
    while (white > black && !is_peak(smooth, white, least)) {
        --white;
    }
    if (black >= BINS || hz_of_bin(white) - hz_of_bin(black) < PEAK_DISTANCE_MIN_HZ) {
        return std::nullopt;
    }
    return ToneEdges{hz_of_bin(refined_peak(counts, black)), hz_of_bin(refined_peak(counts, white))};
}

std::optional<ToneEdges> chart_tone_edges(const EdgeLog& log, const ChartFound& chart) {
    if (chart.pulse_centres.size() >= PHASING_LINES_MIN) {
        const std::optional<ToneEdges> phasing =
            find_tone_edges(log, static_cast<Ticks>(chart.pulse_centres.front()), static_cast<Ticks>(chart.picture_from));
        if (phasing) {
            return phasing;
        }
    }
    // Without phasing the start tone, where one came, holds black and white alike: a nearly empty page may not.
    if (chart.pulse_centres.empty() && chart.start_tone != StretchKind::other) {
        if (const std::optional<ToneEdges> tone = find_tone_edges(log, static_cast<Ticks>(chart.start),
                                                                  static_cast<Ticks>(chart.picture_from))) {
            return tone;
        }
    }
    const double from = chart.pulse_centres.empty() ? chart.picture_from : chart.pulse_centres.front();
    if (const std::optional<ToneEdges> both = find_tone_edges(log, static_cast<Ticks>(from), static_cast<Ticks>(chart.end))) {
        return both;
    }
    return paper_alone(log, static_cast<Ticks>(from), static_cast<Ticks>(chart.end));
}

GrayMapping mapping_for_tones(const ToneEdges& tones) {
    const double step_hz = (tones.white_hz - tones.black_hz) / GRAY_STEPS;
    const auto edge_of = [](double hz) {
        return static_cast<uint16_t>(std::clamp(std::lround(PIT_CLOCK / hz), 1l, long{UINT16_MAX}));
    };
    return make_gray_mapping(edge_of(tones.black_hz - step_hz / 2), edge_of(tones.white_hz - step_hz / 2));
}

}  // namespace decode
