#include "platform/host/private/square_wave.hpp"

void SquareWave::fill(std::span<int16_t> samples, unsigned frequency_hz, unsigned sample_rate_hz) {
    if (frequency_hz == 0 || sample_rate_hz == 0) {
        for (int16_t& sample : samples) sample = 0;
        return;
    }
    // Counting whole hertz per sample keeps the pitch exact over any length.
    const uint64_t step = frequency_hz % sample_rate_hz;
    for (int16_t& sample : samples) {
        sample = 2 * phase_ < sample_rate_hz ? TONE_AMPLITUDE : static_cast<int16_t>(-TONE_AMPLITUDE);
        phase_ = (phase_ + step) % sample_rate_hz;
    }
}
