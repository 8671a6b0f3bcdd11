#include "platform/signal/private/stream_look.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// About 12 Hz a bin at 48 kHz: fine enough to tell a fax's tones from a
// stream read at a wrong rate.
constexpr size_t BLOCK_SAMPLES = 4096;
// Where the energy lies needs no more than one block in this many, which
// keeps the transforms a small part of the reading (every one of them was
// near a fifth of it); the level takes every sample.
constexpr unsigned BLOCKS_A_TRANSFORM = 8;
// The steady part of a signal says nothing of where its sound lies.
constexpr size_t SKIPPED_LOW_BINS = 1;

}  // namespace

LookMeter::LookMeter(uint32_t rate_hz, unsigned channels, unsigned channel)
    : rate_hz_(rate_hz),
      channels_(std::max(channels, 1u)),
      channel_(std::min(channel, std::max(channels, 1u) - 1)),
      block_(BLOCK_SAMPLES),
      spectrum_(BLOCK_SAMPLES),
      window_(BLOCK_SAMPLES),
      power_(BLOCK_SAMPLES / 2 + 1, 0.0),
      plan_(fft_create_plan(static_cast<unsigned>(BLOCK_SAMPLES), block_.data(), spectrum_.data(), LIQUID_FFT_FORWARD,
                            0)) {
    for (size_t i = 0; i < BLOCK_SAMPLES; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                             static_cast<double>(BLOCK_SAMPLES)));
    }
}

LookMeter::~LookMeter() { fft_destroy_plan(plan_); }

void LookMeter::take(std::span<const float> frames) {
    for (size_t at = channel_; at < frames.size(); at += channels_) {
        const float sample = frames[at];
        square_sum_ += static_cast<double>(sample) * sample;
        ++frames_;
        zero_frames_ = sample == 0.0f ? zero_frames_ + 1 : 0;
        const bool transformed = blocks_ % BLOCKS_A_TRANSFORM == 0;
        if (transformed) {
            block_[filled_] = sample * window_[filled_];
        }
        if (++filled_ == BLOCK_SAMPLES) {
            if (transformed) {
                add_block();
            }
            filled_ = 0;
            ++blocks_;
        }
    }
}

void LookMeter::add_block() {
    fft_execute(plan_);
    for (size_t bin = 0; bin < power_.size(); ++bin) {
        power_[bin] += std::norm(spectrum_[bin]);
    }
}

StreamLook LookMeter::look() const {
    StreamLook look;
    look.frames = frames_;
    const double mean_square = frames_ > 0 ? square_sum_ / static_cast<double>(frames_) : 0.0;
    look.rms_dbfs = mean_square > 0 ? 10 * std::log10(mean_square) : -std::numeric_limits<double>::infinity();
    const double bin_hz = static_cast<double>(rate_hz_) / BLOCK_SAMPLES;
    double total = 0;
    double in_band = 0;
    size_t strongest = SKIPPED_LOW_BINS;
    for (size_t bin = SKIPPED_LOW_BINS; bin < power_.size(); ++bin) {
        const double hz = static_cast<double>(bin) * bin_hz;
        total += power_[bin];
        if (hz >= StreamLook::FAX_BAND_LOW_HZ && hz <= StreamLook::FAX_BAND_HIGH_HZ) {
            in_band += power_[bin];
        }
        if (power_[bin] > power_[strongest]) {
            strongest = bin;
        }
    }
    look.strongest_hz = total > 0 ? static_cast<double>(strongest) * bin_hz : 0;
    look.fax_band_share = total > 0 ? in_band / total : 0;
    return look;
}
