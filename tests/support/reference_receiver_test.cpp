// The reference receiver, told the exact timing: a clean chart comes back as
// sent, in its place, at every rate and clock error; in noise it degrades
// gradually, better the stronger the signal.
#include "support/reference_receiver.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/chart_compare.hpp"
#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"

namespace {

constexpr ChartSize SIZE = {640, 80};

// The chart alone, no tones or phasing before it.
demo::Picture sent_and_received(const demo::Picture& chart, uint16_t lpm, uint32_t rate_hz, double clock_ppm,
                                std::optional<double> snr_db, double late_seconds = 0, double shift_samples = 0) {
    demo::Transmission t;
    t.picture = chart;
    t.lpm = lpm;
    t.sample_rate_hz = rate_hz;
    t.clock_ppm = clock_ppm;
    t.snr_db = snr_db;
    t.start_tone_seconds = 0.7;
    t.phasing_seconds = 0;
    t.stop_tone_seconds = 0;
    t.before = {{demo::DemoPart::zeros, late_seconds}};
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> audio = render_recording(transmitter);
    ReferenceInput input;
    input.samples = audio;
    input.sample_rate_hz = rate_hz;
    input.timing = line_timing_of(transmitter);
    input.timing.first_line_sample += shift_samples;
    input.lines = chart.lines;
    input.width = chart.width;
    return reference_receive(input);
}

struct CleanCase {
    std::string name;
    uint16_t lpm;
    uint32_t rate_hz;
    double clock_ppm;
    double late_seconds;
    double mean_db;  // the PSNR on 16 steps that the seeds reach on average, at least
};

// A chart of nothing but single-pixel stripes is the worst case: their
// sidebands reach past any low-pass that keeps the noise out.
constexpr double LEAST_DB = 19.0;
constexpr uint64_t SEEDS = 6;

class ReferenceClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(ReferenceClean, GivesTheChartBackInItsPlace) {
    const CleanCase& c = GetParam();
    double sum_db = 0;
    for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
        const demo::Picture chart = seeded_chart(seed, SIZE);
        const ChartScore score = score_chart(sent_and_received(chart, c.lpm, c.rate_hz, c.clock_ppm, std::nullopt, c.late_seconds), chart);
        ASSERT_TRUE(score.compared);
        sum_db += score.psnr16_db;
        EXPECT_GE(score.psnr16_db, LEAST_DB) << "seed " << seed;
        EXPECT_EQ(score.column_shift, 0) << "seed " << seed;
        EXPECT_EQ(score.row_shift, 0) << "seed " << seed;
        std::printf("%-28s seed %d: %5.1f dB (16 steps) %5.1f dB (256)\n", c.name.c_str(), static_cast<int>(seed),
                    score.psnr16_db, score.psnr256_db);
    }
    EXPECT_GE(sum_db / SEEDS, c.mean_db);
}

INSTANTIATE_TEST_SUITE_P(Timings, ReferenceClean,
                         ::testing::Values(CleanCase{"at_120_lpm_8000_hz", 120, 8000, 0, 0, 30},
                                           CleanCase{"at_120_lpm_11025_hz_fast_clock", 120, 11025, 300, 0.013, 30},
                                           CleanCase{"at_60_lpm_7000_hz_slow_clock", 60, 7000, -300, 0.5, 30},
                                           CleanCase{"at_240_lpm_11025_hz", 240, 11025, 0, 0.25, 26}),
                         [](const ::testing::TestParamInfo<CleanCase>& param) { return param.param.name; });

// Mean PSNR on 256 levels over a few seeds.
double mean_psnr_db(uint16_t lpm, uint32_t rate_hz, double clock_ppm, double shift_samples) {
    constexpr uint64_t FEW_SEEDS = 3;
    double sum_db = 0;
    for (uint64_t seed = 1; seed <= FEW_SEEDS; ++seed) {
        const demo::Picture chart = seeded_chart(seed, SIZE);
        const ChartScore score = score_chart(sent_and_received(chart, lpm, rate_hz, clock_ppm, std::nullopt, 0, shift_samples), chart);
        sum_db += score.psnr256_db;
    }
    return sum_db / FEW_SEEDS;
}

// Pixels begin between samples; the reference takes each at its exact span,
// so a fraction of a sample off the true line start costs it, and a clock
// error, which moves every line's fraction, costs it nothing.
TEST(ReferenceReceiver, IsExactToAFractionOfASample) {
    for (const uint16_t lpm : {uint16_t{120}, uint16_t{240}}) {
        const double true_db = mean_psnr_db(lpm, 8000, 0, 0);
        for (const double shift_samples : {-0.5, -0.25, 0.25, 0.5}) {
            const double shifted_db = mean_psnr_db(lpm, 8000, 0, shift_samples);
            std::printf("%d lpm, line start %+.2f sample: %.2f dB against %.2f dB\n", lpm, shift_samples, shifted_db, true_db);
            EXPECT_LT(shifted_db, true_db) << lpm << " lpm, " << shift_samples << " sample";
        }
        for (const double clock_ppm : {-300.0, 300.0}) {
            const double drifting_db = mean_psnr_db(lpm, 8000, clock_ppm, 0);
            std::printf("%d lpm, %+.0f ppm: %.2f dB against %.2f dB\n", lpm, clock_ppm, drifting_db, true_db);
            EXPECT_NEAR(drifting_db, true_db, 0.5) << lpm << " lpm, " << clock_ppm << " ppm";
        }
    }
}

TEST(ReferenceReceiver, InNoiseDegradesGraduallyAndTheStrongerSignalScoresHigher) {
    const demo::Picture chart = seeded_chart(5, SIZE);
    std::string figures;
    double weaker_db = 0;
    for (const double snr_db : {10.0, 15.0, 20.0, 30.0}) {
        const ChartScore score = score_chart(sent_and_received(chart, 120, 8000, 0, snr_db), chart);
        ASSERT_TRUE(score.compared);
        EXPECT_EQ(score.stream_shift, 0) << snr_db << " dB";
        EXPECT_GT(score.psnr16_db, weaker_db) << snr_db << " dB";
        weaker_db = score.psnr16_db;
        figures += "  " + std::to_string(static_cast<int>(snr_db)) + " dB: " + std::to_string(score.psnr16_db);
    }
    std::printf("reference receiver, PSNR on 16 steps at SNR%s\n", figures.c_str());
}

}  // namespace
