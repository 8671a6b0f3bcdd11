// A trial of the decoder on seeded charts: each sent at 120 lines a minute,
// clean and at 20 dB, decoded at 640 wide and set beside the reference
// receiver that was told the exact timing. It prints the table; it asserts only
// what any working decoder meets.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "decode/decode_run.hpp"
#include "support/channel_trial.hpp"
#include "support/chart_compare.hpp"
#include "support/seeded_chart.hpp"

namespace {

constexpr ChartSize SENT_SIZE = {640, 160};
constexpr uint64_t SEEDS[] = {101, 102, 103, 104};
// A clock off by some 100 ppm, as a station's often is, a different one for each seed.
constexpr double CLOCK_PPM[] = {0, -120, 80, 150};

struct Noise {
    const char* name;
    std::optional<double> snr_db;
    double least_db;  // on 16 steps, decoded or by the reference
};
constexpr Noise NOISES[] = {{"clean", std::nullopt, 18.0}, {"20 dB", 20.0, 15.0}};

class SeededTrial : public DecodeRun {};

TEST_F(SeededTrial, DecoderBesideTheReferenceAt120Lpm) {
    std::printf("%-6s %-16s %-6s %8s %9s %9s\n", "seed", "family", "noise", "decoded", "reference", "slant px");
    for (const Noise& noise : NOISES) {
        for (size_t i = 0; i < std::size(SEEDS); ++i) {
            demo::Transmission channel;
            channel.snr_db = noise.snr_db;
            channel.sample_rate_hz = 8000;
            channel.start_tone_seconds = 5;
            channel.phasing_seconds = 20;
            channel.stop_tone_seconds = 5;
            const ChannelTrial trial = run_channel_trial({SEEDS[i], SENT_SIZE, 120, CLOCK_PPM[i]}, channel, drive.dir());
            const RunResult run = decode({trial.audio_path.string(), "--width", "640", "-o", path("chart.png")});
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const demo::Picture decoded = read_chart_png(path("chart.png"));
            const ChartScore score = score_chart(decoded, trial.sent);
            const ChartScore reference = score_chart(trial.reference, trial.sent);
            ASSERT_TRUE(score.compared) << "seed " << SEEDS[i] << ", " << noise.name;
            const Slant slant = slant_of(band_starts(decoded, trial.sent, score));
            const std::string_view family = family_name(seeded_layout(SEEDS[i], SENT_SIZE).family);
            char slant_px[16];
            std::snprintf(slant_px, sizeof slant_px, slant.bands > 0 ? "%+.2f" : "--", slant.pixels);
            std::printf("%-6d %-16.*s %-6s %8.1f %9.1f %9s\n", static_cast<int>(SEEDS[i]), static_cast<int>(family.size()),
                        family.data(), noise.name, score.psnr16_db, reference.psnr16_db, slant_px);
            const std::string key = "seed_" + std::to_string(SEEDS[i]) + (noise.snr_db ? "_20db" : "_clean");
            RecordProperty(key + "_decoded_psnr16_db", std::to_string(score.psnr16_db));
            RecordProperty(key + "_reference_psnr16_db", std::to_string(reference.psnr16_db));
            EXPECT_GE(score.psnr16_db, noise.least_db) << "seed " << SEEDS[i] << ", " << noise.name;
            EXPECT_GE(reference.psnr16_db, noise.least_db) << "seed " << SEEDS[i] << ", " << noise.name;
            EXPECT_EQ(reference.stream_shift, 0) << "seed " << SEEDS[i] << ", " << noise.name;
        }
    }
}

}  // namespace
