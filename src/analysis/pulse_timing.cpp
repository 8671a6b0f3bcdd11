#include "analysis/pulse_timing.hpp"

#include <cmath>

#include "analysis/signal_analysis.hpp"
#include "core/fax_standard.hpp"

namespace decode {

namespace {

// The detector's steps last about this long: its band-pass and the edges
// either side. The phase is read this far clear of the pulse's ends.
constexpr double STEP_SECONDS = 0.0025;
// The black is read over this many pulse widths on either side.
constexpr double BLACK_WINDOW_PULSES = 2.0;
// The phase over a window is the mean of this many readings across it.
constexpr int READINGS = 24;
constexpr int PASSES = 3;
// Less contrast than this is no pulse: a fade, noise, a crash.
constexpr double CONTRAST_MIN = 0.4;

// The mean phase over [middle - half, middle + half], in cycles.
double mean_phase(const EdgeLog& log, double middle, double half, size_t& cursor) {
    double sum = 0.0;
    for (int k = 0; k < READINGS; ++k) {
        sum += phase_at(log, middle - half + (2 * k + 1) * half / READINGS, cursor);
    }
    return sum / READINGS;
}

}  // namespace

std::optional<PulseTiming> pulse_from_phase(const EdgeLog& log, double around, double line_ticks, double black_hz,
                                            double white_hz) {
    const double step_hz = (white_hz - black_hz) / PIT_CLOCK;  // in cycles a tick
    const double half_pulse = PHASING_PULSE_SHARE / 2 * line_ticks;
    const double guard = STEP_SECONDS * PIT_CLOCK;
    // Inside the white: clear of both steps however far off `around` is.
    const double inner = (half_pulse - guard) * 0.6;
    const double outer = BLACK_WINDOW_PULSES * half_pulse;
    const double reach = half_pulse + guard + outer;
    if (step_hz <= 0 || inner <= 0) {
        return std::nullopt;
    }
    double centre = around;
    double contrast = 0.0;
    for (int pass = 0; pass < PASSES; ++pass) {
        size_t cursor = 0;
        const double before = mean_phase(log, centre - reach, outer, cursor);
        const double middle = mean_phase(log, centre, inner, cursor);
        const double after = mean_phase(log, centre + reach, outer, cursor);
        const double imbalance = (after - middle) - (middle - before);
        // How much the white rises over the black, from the mean frequencies in and around the pulse.
        const double in_white = (mean_phase(log, centre + inner / 2, inner / 2, cursor) -
                                 mean_phase(log, centre - inner / 2, inner / 2, cursor)) / inner;
        const double black_rate = (after - before - step_hz * 2 * half_pulse) / (2 * reach);
        contrast = (in_white - black_rate) / step_hz;
        centre += imbalance / (2 * step_hz);
    }
    if (!(contrast >= CONTRAST_MIN) || std::fabs(centre - around) > half_pulse) {
        return std::nullopt;
    }
    return PulseTiming{centre, contrast};
}

}  // namespace decode
