#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// When a sound card's samples were on the air, on the host's clock. The
// capture gives no timestamps, only buffers: a buffer's last sample was
// taken a moment before the buffer came, and the buffer comes late by
// whatever the scheduler does. A straight line through many buffers' arrival
// times against their sample counts leaves that out, and follows a card whose
// sample clock runs a little fast or slow. Where the capture lost samples
// (an overrun) the arrivals leave the line for good: a new line starts there.
#include <cstdint>
#include <vector>

#include "platform/host/host.hpp"

struct CaptureLine {
    uint64_t first_sample = 0;  // the sample count after the line's first buffer
    Ticks first_at = 0;         // when that buffer came
    // Sums over its buffers of x (samples since the first) and y (ticks since the first).
    double count = 0, sum_x = 0, sum_y = 0, sum_xx = 0, sum_xy = 0;
    double last_x = 0;
};

struct CaptureClock {
    uint32_t rate_hz = 0;
    std::vector<CaptureLine> lines;  // in sample order; only the latest few are kept
    CaptureLine off_line;            // the buffers in a row that came far off the latest line
};

CaptureClock make_capture_clock(uint32_t rate_hz);

// A buffer came at `at` (host ticks), the capture `samples_after` samples long with it.
void note_buffer(CaptureClock& clock, uint64_t samples_after, Ticks at);

// Whether the latest buffers came as a live signal comes, at its sample rate
// (a stream read from a file comes as fast as it is read, or held back).
bool keeps_pace(const CaptureClock& clock);

// When capture sample `sample` (counted from 0, fractions allowed) was taken,
// in host ticks. Asked only once a buffer has come.
double sample_taken_at(const CaptureClock& clock, double sample);
