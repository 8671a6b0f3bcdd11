#include "platform/signal/private/channel_detector.hpp"

#include <algorithm>

#include "platform/signal/signal_source.hpp"

namespace {

// How long the channels are compared before a choice.
constexpr double CHOICE_SECONDS = 2.0;
// Another channel takes over when it carries this much more band energy.
constexpr double TAKE_OVER_RATIO = 2.0;
// An edge between samples i and i + 1 is placed once sample i + 2 is in.
constexpr uint64_t DETECTOR_LOOKAHEAD = 2;

}  // namespace

ChannelDetector::ChannelDetector(uint32_t rate_hz, unsigned channels, Detector kind, std::optional<unsigned> channel)
    : channels_(channels),
      fixed_(channels == 1 ? std::optional<unsigned>(0) : channel),
      window_frames_(static_cast<uint64_t>(CHOICE_SECONDS * rate_hz)),
      chosen_yet_(fixed_.has_value()) {
    const size_t count = fixed_ ? 1 : channels;
    for (size_t i = 0; i < count; ++i) {
        detectors_.push_back(make_detector(rate_hz, 0, kind));
    }
    found_.resize(count);
    energy_at_window_.assign(count, 0.0);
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
    return frames_fed_ > DETECTOR_LOOKAHEAD ? frames_fed_ - DETECTOR_LOOKAHEAD : 0;
}

void ChannelDetector::find_in_block(std::span<const float> frames, size_t count) {
    mono_.resize(count);
    for (size_t d = 0; d < detectors_.size(); ++d) {
        const unsigned channel = channel_of(d);
        for (size_t i = 0; i < count; ++i) {
            mono_[i] = frames[i * channels_ + channel];
        }
        ::find_edges(detectors_[d], mono_, found_[d]);
    }
}

// The channel with the most band energy over the window; the one given so far
// keeps its place unless another clearly outweighs it.
void ChannelDetector::choose() {
    std::vector<double> energy(detectors_.size());
    for (size_t d = 0; d < detectors_.size(); ++d) {
        energy[d] = detectors_[d].band_energy - energy_at_window_[d];
        energy_at_window_[d] = detectors_[d].band_energy;
    }
    const auto strongest = static_cast<size_t>(std::max_element(energy.begin(), energy.end()) - energy.begin());
    if (!chosen_yet_ || energy[strongest] > TAKE_OVER_RATIO * energy[chosen_]) {
        chosen_ = strongest;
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
