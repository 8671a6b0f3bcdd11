#include "analysis/stop_tone_seam.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/signal_analysis.hpp"

namespace decode {

namespace {

// The tone's cells, black then white, each half a cycle on the sender's clock,
// which runs off as its lines do.
constexpr double NOMINAL_CELL_TICKS = PIT_CLOCK / (2 * STOP_TONE_HZ);

double cell_ticks(double line_ticks) {
    const double lpm = std::round(60.0 * PIT_CLOCK / line_ticks);
    return NOMINAL_CELL_TICKS * line_ticks / (60.0 * PIT_CLOCK / lpm);
}
// Its phase is measured over this long from a share of a line after where it was
// found (the finder finds it to a sixteenth of a line), at this many readings a cell.
constexpr double PHASE_SECONDS = 0.5;
constexpr double INSIDE_LINE_SHARE = 0.125;
constexpr int READINGS_A_CELL = 8;
// A cycle is the tone's where its black cell reads within this share of the
// way from the tone's black to its white, and its white cell as near white.
constexpr double CELL_SHARE = 0.3;
// The tone's black and white stand at least this far apart.
constexpr double TONE_SWING_MIN_HZ = 300.0;
// The onset is looked for back to this share of a line before where the tone was found.
constexpr double LOOK_BACK_LINE_SHARE = 0.25;

struct TonePhase {
    double black_start;  // ticks: a cycle's black cell starts here
    double black_hz;
    double white_hz;
};

// The phase of the tone from its fundamental, and its two levels from the cells it puts them in.
std::optional<TonePhase> tone_phase(const EdgeLog& log, double from, double cell) {
    const double step = cell / READINGS_A_CELL;
    std::vector<float> readings(static_cast<size_t>(PHASE_SECONDS * PIT_CLOCK / step));
    mean_frequencies(log, from, step, readings);
    const double omega = std::numbers::pi / cell;
    double cos_sum = 0.0;
    double sin_sum = 0.0;
    double mean = 0.0;
    for (const float hz : readings) {
        mean += hz;
    }
    mean /= static_cast<double>(readings.size());
    for (size_t i = 0; i < readings.size(); ++i) {
        const double t = (static_cast<double>(i) + 0.5) * step;
        cos_sum += (readings[i] - mean) * std::cos(omega * t);
        sin_sum += (readings[i] - mean) * std::sin(omega * t);
    }
    // Black from b, white a cell later: the fundamental is -sin(omega (t - b)).
    const double phase = std::atan2(cos_sum, -sin_sum);
    const double period = 2 * cell;
    const double black_start = from + std::fmod(phase / omega + 2 * period, period);
    const double amplitude_hz = std::numbers::pi / 4 * 2 * std::hypot(cos_sum, sin_sum) / static_cast<double>(readings.size());
    if (2 * amplitude_hz < TONE_SWING_MIN_HZ) {
        return std::nullopt;
    }
    return TonePhase{black_start, mean - amplitude_hz, mean + amplitude_hz};
}

bool tone_cycle(const EdgeLog& log, double black_start, double cell, const TonePhase& tone) {
    size_t cursor = 0;
    const double swing = tone.white_hz - tone.black_hz;
    const double black = mean_frequency(log, black_start, black_start + cell, cursor);
    const double white = mean_frequency(log, black_start + cell, black_start + 2 * cell, cursor);
    return black <= tone.black_hz + CELL_SHARE * swing && white >= tone.white_hz - CELL_SHARE * swing;
}

}  // namespace

std::optional<double> stop_tone_onset_exact(const EdgeLog& log, double around, double line_ticks) {
    const double cell = cell_ticks(line_ticks);
    const double inside = around + INSIDE_LINE_SHARE * line_ticks;
    const std::optional<TonePhase> tone = tone_phase(log, inside, cell);
    if (!tone) {
        return std::nullopt;
    }
    // Cycle by cycle back from inside the tone, while each is the tone's.
    double onset = tone->black_start;
    if (!tone_cycle(log, onset, cell, *tone)) {
        return std::nullopt;
    }
    const double earliest = around - LOOK_BACK_LINE_SHARE * line_ticks;
    while (onset - 2 * cell >= earliest && tone_cycle(log, onset - 2 * cell, cell, *tone)) {
        onset -= 2 * cell;
    }
    return onset - 2 * cell >= earliest ? std::optional<double>(onset) : std::nullopt;
}

}  // namespace decode
