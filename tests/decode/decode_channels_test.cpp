// Two-channel recordings whose fax is on one side: the decoder finds it there
// by itself, past louder noise, silence or a worse copy of the same fax.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

using namespace demo;

namespace {

constexpr uint16_t LPM = 240;

// The demo's whole transmission at this RMS.
std::vector<float> fax(double rms) {
    DemoTransmitter transmitter(LPM, std::nullopt);
    std::vector<float> samples =
        demo_parts(transmitter, {DemoPart::start_tone, DemoPart::phasing, DemoPart::chart, DemoPart::stop_tone});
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

std::vector<float> with_noise(std::vector<float> samples, double rms, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(rms));
    for (float& s : samples) {
        s += gauss(random);
    }
    return samples;
}

enum class Side : uint8_t { fax, loud_noise, silence, clean_quiet_fax, noisy_loud_fax };

std::vector<float> side(Side what, uint32_t seed) {
    const size_t length = fax(1.0).size();
    switch (what) {
        case Side::fax:
            return fax(0.35);
        case Side::loud_noise:
            return with_noise(std::vector<float>(length, 0.0f), 0.5, seed);
        case Side::silence:
            return std::vector<float>(length, 0.0f);
        case Side::clean_quiet_fax:
            return with_noise(fax(0.2), 0.02, seed);
        case Side::noisy_loud_fax:
            return with_noise(fax(0.3), 0.45, seed);
    }
    return {};
}

struct ChannelsCase {
    std::string name;
    Side left;
    Side right;
    unsigned fax_channel;  // counted from 0
};

void PrintTo(const ChannelsCase& c, std::ostream* out) { *out << c.name; }

class DecodeChannels : public ::testing::TestWithParam<ChannelsCase> {
protected:
    std::string path(const std::string& name) const { return (drive.dir() / name).string(); }
    RunResult decode(const std::string& recording, const std::string& chart) const {
        return run_program({"decode", path(recording), "--lpm", "240", "--width", "640", "-o", path(chart),
                            "--drive", drive.dir().string()},
                           "");
    }

    TempDrive drive;
};

// The chart is the one the fax's side alone gives.
TEST_P(DecodeChannels, TheFaxSideIsDecoded) {
    const ChannelsCase& c = GetParam();
    const std::vector<float> left = side(c.left, 1);
    const std::vector<float> right = side(c.right, 2);
    const std::vector<float>& fax_side = c.fax_channel == 0 ? left : right;
    write_wav(path("alone.wav"), DEMO_SAMPLE_RATE_HZ, fax_side);
    std::vector<float> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.insert(frames.end(), {left[i], right[i]});
    }
    write_wav_frames(path("both.wav"), DEMO_SAMPLE_RATE_HZ, 2, frames);

    const RunResult alone = decode("alone.wav", "alone.png");
    ASSERT_EQ(alone.exit_status, 0) << alone.err;
    const RunResult both = decode("both.wav", "both.png");
    ASSERT_EQ(both.exit_status, 0) << both.err;
    EXPECT_TRUE(picture_of(path("both.png")) == picture_of(path("alone.png"))) << both.err;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, DecodeChannels,
    ::testing::Values(ChannelsCase{"FaxLeftLouderNoiseRight", Side::fax, Side::loud_noise, 0},
                      ChannelsCase{"LouderNoiseLeftFaxRight", Side::loud_noise, Side::fax, 1},
                      ChannelsCase{"CleanerFaxLeftLouderNoisyFaxRight", Side::clean_quiet_fax,
                                   Side::noisy_loud_fax, 0},
                      ChannelsCase{"LouderNoisyFaxLeftCleanerFaxRight", Side::noisy_loud_fax,
                                   Side::clean_quiet_fax, 1},
                      ChannelsCase{"SilenceLeftFaxRight", Side::silence, Side::fax, 1}),
    [](const ::testing::TestParamInfo<ChannelsCase>& tested) { return tested.param.name; });

}  // namespace
