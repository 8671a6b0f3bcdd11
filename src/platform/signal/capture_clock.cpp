#include "platform/signal/private/capture_clock.hpp"

#include <algorithm>
#include <cmath>

namespace {

// A line this short takes the nominal rate: its own slope would still carry the jitter.
constexpr double OWN_SLOPE_SECONDS = 10;
// A buffer this far off the line came late by the scheduler, or the line is
// broken; broken, once this many seconds of samples in a row are off it.
constexpr double OFF_LINE_SECONDS = 0.1;
constexpr double BROKEN_AFTER_SECONDS = 0.5;
// A live signal's clock is off the host's by parts per million, not this.
constexpr double PACE_TOLERANCE = 0.01;
// Charts reach back an hour at most; a few lines cover that.
constexpr size_t LINES_KEPT = 16;

double nominal_ticks_per_sample(const CaptureClock& clock) { return PIT_CLOCK / static_cast<double>(clock.rate_hz); }

bool has_own_slope(const CaptureClock& clock, const CaptureLine& line) {
    return line.last_x >= OWN_SLOPE_SECONDS * clock.rate_hz && line.count * line.sum_xx > line.sum_x * line.sum_x;
}

// Ticks a sample along the line's own fit.
double own_slope(const CaptureLine& line) {
    return (line.count * line.sum_xy - line.sum_x * line.sum_y) / (line.count * line.sum_xx - line.sum_x * line.sum_x);
}

// The line's ticks since its first buffer at x samples since it.
double line_at(const CaptureClock& clock, const CaptureLine& line, double x) {
    const double slope = has_own_slope(clock, line) ? own_slope(line) : nominal_ticks_per_sample(clock);
    return (line.sum_y - slope * line.sum_x) / line.count + slope * x;
}

void add_to(CaptureLine& line, double x, double y) {
    line.count += 1;
    line.sum_x += x;
    line.sum_y += y;
    line.sum_xx += x * x;
    line.sum_xy += x * y;
    line.last_x = x;
}

CaptureLine line_from(uint64_t samples_after, Ticks at) {
    CaptureLine line;
    line.first_sample = samples_after;
    line.first_at = at;
    add_to(line, 0, 0);
    return line;
}

void add_buffer(CaptureLine& line, uint64_t samples_after, Ticks at) {
    add_to(line, static_cast<double>(samples_after - line.first_sample),
           static_cast<double>(at) - static_cast<double>(line.first_at));
}

void start_line(CaptureClock& clock, const CaptureLine& line) {
    if (clock.lines.size() == LINES_KEPT) {
        clock.lines.erase(clock.lines.begin());
    }
    clock.lines.push_back(line);
    clock.off_line = CaptureLine{};
}

}  // namespace

CaptureClock make_capture_clock(uint32_t rate_hz) {
    CaptureClock clock;
    clock.rate_hz = rate_hz;
    return clock;
}

void note_buffer(CaptureClock& clock, uint64_t samples_after, Ticks at) {
    if (clock.lines.empty() || samples_after <= clock.lines.back().first_sample) {
        start_line(clock, line_from(samples_after, at));
        return;
    }
    CaptureLine& line = clock.lines.back();
    const auto x = static_cast<double>(samples_after - line.first_sample);
    const double y = static_cast<double>(at) - static_cast<double>(line.first_at);
    if (std::abs(y - line_at(clock, line, x)) <= OFF_LINE_SECONDS * PIT_CLOCK) {
        add_to(line, x, y);
        clock.off_line = CaptureLine{};
        return;
    }
    if (clock.off_line.count == 0) {
        clock.off_line = line_from(samples_after, at);
    } else {
        add_buffer(clock.off_line, samples_after, at);
    }
    if (clock.off_line.last_x >= BROKEN_AFTER_SECONDS * clock.rate_hz) {
        start_line(clock, clock.off_line);
    }
}

bool keeps_pace(const CaptureClock& clock) {
    if (clock.lines.empty() || !has_own_slope(clock, clock.lines.back())) {
        return false;
    }
    return std::abs(own_slope(clock.lines.back()) / nominal_ticks_per_sample(clock) - 1) <= PACE_TOLERANCE;
}

double sample_taken_at(const CaptureClock& clock, double sample) {
    // The buffer that ends with sample s came with s + 1 samples captured.
    const double after = sample + 1;
    const auto holds = std::upper_bound(clock.lines.begin(), clock.lines.end(), after,
                                        [](double s, const CaptureLine& line) {
                                            return s < static_cast<double>(line.first_sample);
                                        });
    const CaptureLine& line = holds == clock.lines.begin() ? clock.lines.front() : *std::prev(holds);
    return static_cast<double>(line.first_at) +
           line_at(clock, line, after - static_cast<double>(line.first_sample));
}
