#include "platform/signal/private/channel_detector.hpp"

#include <algorithm>

#include "platform/pc/timer_clock.hpp"
#include "platform/signal/signal_source.hpp"

namespace {

// How long the channels are compared before a choice.
constexpr double CHOICE_SECONDS = 2.0;
// Wider than any chart's black and white with a few hundred hertz of mistuning.
constexpr double FAX_BAND_LOW_HZ = 1000.0;
constexpr double FAX_BAND_HIGH_HZ = 2900.0;
// Channels whose frequency stays in the band for shares of the time this close
// are as like a fax as each other.
constexpr double ALIKE_SHARE = 0.03;
// Another channel takes over when its share is this much larger,
constexpr double TAKE_OVER_SHARE = 0.1;
// or when it is as like a fax and carries this much more band energy.
constexpr double TAKE_OVER_RATIO = 2.0;

}  // namespace

ChannelDetector::ChannelDetector(uint32_t rate_hz, unsigned channels, Detector kind, std::optional<unsigned> channel)
    : channels_(channels),
      fixed_(channels == 1 ? std::optional<unsigned>(0) : channel),
      rate_hz_(rate_hz),
      window_frames_(static_cast<uint64_t>(CHOICE_SECONDS * rate_hz)),
      chosen_yet_(fixed_.has_value()) {
    const size_t count = fixed_ ? 1 : channels;
    for (size_t i = 0; i < count; ++i) {
        detectors_.push_back(make_detector(rate_hz, 0, kind));
    }
    found_.resize(count);
    energy_at_window_.assign(count, 0.0);
    shares_.resize(count);
    in_band_at_window_.assign(count, 0);
}

void ChannelDetector::find_edges(std::span<const float> frames, std::vector<Ticks>& out) {
    size_t left = frames.size() / channels_;
    while (left > 0) {
        // Blocks end where a window ends, so that a choice falls between two frames.
        const size_t count = fixed_ ? left : static_cast<size_t>(std::min<uint64_t>(left, window_frames_ - frames_in_window_));
        find_in_block(frames, count);
        frames = frames.subspan(count * channels_);
        left -= count;
        frames_fed_ += count;
        frames_in_window_ += count;
        if (!fixed_ && frames_in_window_ == window_frames_) {
            // Whatever the blocks, a change of channel falls where a window ends.
            if (chosen_yet_) {
                give(out);
            }
            choose();
        }
        if (chosen_yet_) {
            give(out);
        }
    }
}

void ChannelDetector::finish(std::vector<Ticks>& out) {
    if (!chosen_yet_) {
        choose();
    }
    give(out);
    finished_ = true;
}

uint64_t ChannelDetector::frames_done() const {
    if (finished_) {
        return frames_fed_;
    }
    if (!chosen_yet_) {
        return 0;
    }
    return samples_done(detectors_[chosen_]);
}

void ChannelDetector::find_in_block(std::span<const float> frames, size_t count) {
    mono_.resize(count);
    for (size_t d = 0; d < detectors_.size(); ++d) {
        const unsigned channel = channel_of(d);
        for (size_t i = 0; i < count; ++i) {
            mono_[i] = frames[i * channels_ + channel];
        }
        const size_t before = found_[d].size();
        ::find_edges(detectors_[d], mono_, found_[d]);
        if (!fixed_) {
            measure(shares_[d], std::span<const Ticks>(found_[d]).subspan(before));
        }
    }
}

// The stretch up to each edge counts as in the band when the period that ends
// there, from the edge two before, is a frequency in the band.
void ChannelDetector::measure(BandShare& share, std::span<const Ticks> edges) {
    const auto shortest = static_cast<Ticks>(PIT_CLOCK / FAX_BAND_HIGH_HZ);
    const auto longest = static_cast<Ticks>(PIT_CLOCK / FAX_BAND_LOW_HZ);
    for (const Ticks t : edges) {
        if (share.before_last) {
            const Ticks period = t - *share.before_last;
            if (period >= shortest && period <= longest) {
                share.in_band_ticks += t - *share.last;
            }
        }
        share.before_last = share.last;
        share.last = t;
    }
}

// Over the window, the channel most like a fax, the loudest of those alike;
// the one given so far keeps its place unless another is clearly more like a
// fax, or as like one and clearly louder.
void ChannelDetector::choose() {
    const auto window_ticks = static_cast<double>(tick_of_sample(window_frames_, rate_hz_));
    std::vector<double> energy(detectors_.size());
    std::vector<double> share(detectors_.size());
    for (size_t d = 0; d < detectors_.size(); ++d) {
        energy[d] = detectors_[d].band_energy - energy_at_window_[d];
        energy_at_window_[d] = detectors_[d].band_energy;
        share[d] = static_cast<double>(shares_[d].in_band_ticks - in_band_at_window_[d]) / window_ticks;
        in_band_at_window_[d] = shares_[d].in_band_ticks;
    }
    const double likest = *std::max_element(share.begin(), share.end());
    const auto alike = [&](size_t d) { return share[d] >= likest - ALIKE_SHARE; };
    size_t pick = 0;
    for (size_t d = 0; d < detectors_.size(); ++d) {
        if (alike(d) && (!alike(pick) || energy[d] > energy[pick])) {
            pick = d;
        }
    }
    if (!chosen_yet_) {
        chosen_ = pick;
    } else if (alike(chosen_)) {
        if (energy[pick] > TAKE_OVER_RATIO * energy[chosen_]) {
            chosen_ = pick;
        }
    } else if (share[pick] > share[chosen_] + TAKE_OVER_SHARE) {
        chosen_ = pick;
    }
    chosen_yet_ = true;
    frames_in_window_ = 0;
}

void ChannelDetector::give(std::vector<Ticks>& out) {
    for (const Ticks t : found_[chosen_]) {
        // After a change of channel the new one's first edges may lie before the old one's last.
        if (!last_given_ || t > *last_given_) {
            out.push_back(t);
            last_given_ = t;
        }
    }
    for (std::vector<Ticks>& found : found_) {
        found.clear();
    }
}

std::string audio_shape_fault(uint32_t rate_hz, unsigned channels, std::optional<uint16_t> channel) {
    if (rate_hz < MIN_SAMPLE_RATE_HZ) {
        return "sample rate " + std::to_string(rate_hz) + " Hz is below " +
               std::to_string(static_cast<int>(MIN_SAMPLE_RATE_HZ)) + " Hz";
    }
    if (rate_hz > MAX_SAMPLE_RATE_HZ) {
        return "sample rate " + std::to_string(rate_hz) + " Hz is above " +
               std::to_string(static_cast<int>(MAX_SAMPLE_RATE_HZ)) + " Hz";
    }
    if (channels < 1 || channels > MAX_CHANNELS) {
        return std::to_string(channels) + " channels: from 1 to " + std::to_string(MAX_CHANNELS) + " can be read";
    }
    if (channel && *channel > channels) {
        return "channel " + std::to_string(*channel) + " asked for, but the audio has " + std::to_string(channels);
    }
    return {};
}
