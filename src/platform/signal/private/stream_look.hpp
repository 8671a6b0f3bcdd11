#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The level of a stream and where its energy lies, measured as it is read.
#include <complex>  // before liquid.h, which then takes std::complex for its complex type
#include <cstdint>
#include <span>
#include <vector>

#include <liquid/liquid.h>

#include "platform/signal/signal_source.hpp"

class LookMeter {
public:
    // Watches channel `channel` (from 0) of frames of `channels` samples.
    LookMeter(uint32_t rate_hz, unsigned channels, unsigned channel);
    ~LookMeter();
    LookMeter(const LookMeter&) = delete;
    LookMeter& operator=(const LookMeter&) = delete;

    void take(std::span<const float> frames);
    // The look so far; datagrams_lost and raw are left to the caller.
    StreamLook look() const;
    uint64_t frames() const { return frames_; }
    // The frames since the last one that was not zero.
    uint64_t zero_frames() const { return zero_frames_; }

private:
    void add_block();

    uint32_t rate_hz_;
    unsigned channels_;
    unsigned channel_;
    uint64_t frames_ = 0;
    uint64_t zero_frames_ = 0;
    double square_sum_ = 0;
    std::vector<std::complex<float>> block_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> window_;
    std::vector<double> power_;  // summed over the blocks, bin by bin up to half the rate
    size_t filled_ = 0;
    uint64_t blocks_ = 0;  // whole blocks so far
    fftplan plan_;
};
