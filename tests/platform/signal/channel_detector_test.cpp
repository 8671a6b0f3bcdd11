// The channel that carries the fax, found among louder noise, silence and a
// worse copy of the same fax, followed when it moves, whatever the blocks.
#include "platform/signal/private/channel_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

namespace {

constexpr uint32_t RATE_HZ = demo::DEMO_SAMPLE_RATE_HZ;
constexpr uint16_t LPM = 240;
constexpr double SECONDS = 14.0;

// The demo's start tone, phasing and chart, at this RMS.
std::vector<float> fax(double rms, double seconds = SECONDS, uint64_t first = 0) {
    demo::DemoTransmitter transmitter(LPM, std::nullopt);
    std::vector<float> samples(static_cast<size_t>(seconds * RATE_HZ));
    transmitter.render(first, samples);
    double sum = 0.0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    const double gain = rms / std::sqrt(sum / static_cast<double>(samples.size()));
    for (float& s : samples) {
        s = static_cast<float>(s * gain);
    }
    return samples;
}

std::vector<float> noise(double rms, uint32_t seed, double seconds = SECONDS) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(rms));
    std::vector<float> samples(static_cast<size_t>(seconds * RATE_HZ));
    for (float& s : samples) {
        s = gauss(random);
    }
    return samples;
}

std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] += b[i];
    }
    return a;
}

std::vector<float> interleaved(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.insert(frames.end(), {left[i], right[i]});
    }
    return frames;
}

std::vector<Ticks> mono_edges(const std::vector<float>& samples) {
    DetectorState state = make_detector(RATE_HZ, 0, Detector::decoder);
    std::vector<Ticks> edges;
    find_edges(state, samples, edges);
    return edges;
}

// The edges given for frames fed in blocks of block_frames, and the channel
// given after each block.
struct Detected {
    std::vector<Ticks> edges;
    std::vector<unsigned> channels;
};
Detected detect(const std::vector<float>& frames, size_t block_frames) {
    ChannelDetector detector(RATE_HZ, 2, Detector::decoder, std::nullopt);
    Detected detected;
    for (size_t at = 0; at < frames.size(); at += 2 * block_frames) {
        const size_t count = std::min(2 * block_frames, frames.size() - at);
        detector.find_edges(std::span<const float>(frames).subspan(at, count), detected.edges);
        if (detector.frames_done() > 0) {
            detected.channels.push_back(detector.channel());
        }
    }
    detector.finish(detected.edges);
    return detected;
}

struct ChoiceCase {
    std::string name;
    std::vector<float> left;
    std::vector<float> right;
    unsigned channel;
};

std::vector<ChoiceCase> choice_cases() {
    const std::vector<float> silence(static_cast<size_t>(SECONDS * RATE_HZ), 0.0f);
    const std::vector<float> clean_quiet = plus(fax(0.2), noise(0.02, 1));
    const std::vector<float> noisy_loud = plus(fax(0.3), noise(0.45, 2));
    return {
        {"FaxLeftLouderNoiseRight", fax(0.35), noise(0.5, 3), 0},
        {"LouderNoiseLeftFaxRight", noise(0.5, 4), fax(0.35), 1},
        {"CleanerFaxLeftLouderNoisyFaxRight", clean_quiet, noisy_loud, 0},
        {"LouderNoisyFaxLeftCleanerFaxRight", noisy_loud, clean_quiet, 1},
        {"FaxLeftSilenceRight", fax(0.35), silence, 0},
        {"SilenceLeftFaxRight", silence, fax(0.35), 1},
    };
}

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ChannelChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Every edge given is the fax channel's, as the detector alone finds them on it.
TEST_P(ChannelChoice, TheFaxChannelIsGivenThroughout) {
    const ChoiceCase& c = GetParam();
    const Detected detected = detect(interleaved(c.left, c.right), 1000);
    for (const unsigned channel : detected.channels) {
        ASSERT_EQ(channel, c.channel);
    }
    EXPECT_EQ(detected.edges, mono_edges(c.channel == 0 ? c.left : c.right));
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelChoice, ::testing::ValuesIn(choice_cases()),
                         [](const ::testing::TestParamInfo<ChoiceCase>& tested) { return tested.param.name; });

// A fax that moves from the left to the right channel, louder noise on the
// other: followed once, in whatever blocks the frames come.
TEST(ChannelDetector, AFaxThatMovesIsFollowedOnceWhateverTheBlocks) {
    const double half = SECONDS;
    std::vector<float> left = fax(0.35, half);
    std::vector<float> right = noise(0.5, 5, half);
    const std::vector<float> later_fax = fax(0.35, half, static_cast<uint64_t>(half * RATE_HZ));
    const std::vector<float> later_noise = noise(0.5, 6, half);
    left.insert(left.end(), later_noise.begin(), later_noise.end());
    right.insert(right.end(), later_fax.begin(), later_fax.end());
    const std::vector<float> frames = interleaved(left, right);

    const Detected whole = detect(frames, frames.size());
    const Detected blocks = detect(frames, 1000);
    const Detected odd_blocks = detect(frames, 331);
    EXPECT_EQ(blocks.edges, whole.edges);
    EXPECT_EQ(odd_blocks.edges, whole.edges);
    int changes = 0;
    for (size_t i = 1; i < blocks.channels.size(); ++i) {
        changes += blocks.channels[i] != blocks.channels[i - 1] ? 1 : 0;
    }
    EXPECT_EQ(blocks.channels.front(), 0u);
    EXPECT_EQ(blocks.channels.back(), 1u);
    EXPECT_EQ(changes, 1);
}

// The same fax at the same level on both, each with noise of its own: the
// first choice stays.
TEST(ChannelDetector, TwinChannelsDoNotFlap) {
    const std::vector<float> left = plus(fax(0.3, 3 * SECONDS), noise(0.1, 7, 3 * SECONDS));
    const std::vector<float> right = plus(fax(0.3, 3 * SECONDS), noise(0.1, 8, 3 * SECONDS));
    const Detected detected = detect(interleaved(left, right), 1000);
    for (const unsigned channel : detected.channels) {
        EXPECT_EQ(channel, detected.channels.front());
    }
}

}  // namespace
