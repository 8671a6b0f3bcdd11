#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The PC speaker's square wave as sound-card samples.
#include <cstdint>
#include <span>

constexpr int16_t TONE_AMPLITUDE = 6000;

// Fills buffer after buffer with a tone; the phase carries over, so a tone
// runs on without a click at the buffer's edge, whatever the buffer size.
class SquareWave {
public:
    // frequency_hz 0 is silence.
    void fill(std::span<int16_t> samples, unsigned frequency_hz, unsigned sample_rate_hz);

private:
    // Where in its cycle the wave stands, in 1/sample_rate_hz of a cycle.
    uint64_t phase_ = 0;
};
