// The decoder's pixels on the chart set: each chart sent at 60, 120 and 240
// lines a minute, clean and in noise, decoded at 640 wide and set against what
// was sent; fine detail comes out as sent, and the start tone sets the width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_run.hpp"
#include "support/chart_compare.hpp"
#include "support/chart_set.hpp"
#include "support/transmission_wav.hpp"

namespace {

constexpr ChartSize SENT_SIZE = {640, 160};

struct Reception {
    uint16_t lpm;
    std::optional<double> snr_db;
    uint32_t rate_hz = demo::DEMO_SAMPLE_RATE_HZ;
};

demo::Transmission transmission_of(const demo::Picture& picture, const Reception& r) {
    demo::Transmission t;
    t.picture = picture;
    t.lpm = r.lpm;
    t.snr_db = r.snr_db;
    t.sample_rate_hz = r.rate_hz;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    return t;
}

class DecodePixels : public DecodeRun {
protected:
    // The chart as decoded, 640 wide in 256 grays; empty when it did not decode.
    demo::Picture received(const demo::Picture& picture, const Reception& r, std::vector<std::string> options = {}) {
        demo::DemoTransmitter transmitter(transmission_of(picture, r));
        write_transmission_wav(path("chart.wav"), transmitter);
        options.insert(options.begin(), {path("chart.wav"), "--lpm", std::to_string(r.lpm), "-o", path("chart.png")});
        const RunResult run = decode(options);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return read_chart_png(path("chart.png"));
    }
};

struct PixelCase {
    std::string chart;
    uint16_t lpm;
    // The PSNR on the 0..15 scale at least, clean, at 20 dB and at 10 dB SNR.
    double clean_db;
    double snr20_db;
    double snr10_db;
};

class ChartPixels : public DecodePixels, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(ChartPixels, ComeOutAsSent) {
    const PixelCase& c = GetParam();
    const Chart chart = chart_named(c.chart, SENT_SIZE);
    const struct {
        std::optional<double> snr_db;
        double least_db;
    } noises[] = {{std::nullopt, c.clean_db}, {20.0, c.snr20_db}, {10.0, c.snr10_db}};
    std::string figures;
    for (const auto& noise : noises) {
        const demo::Picture decoded = received(chart.picture, {c.lpm, noise.snr_db}, {"--width", "640"});
        const ChartScore score = score_chart(decoded, chart.picture);
        ASSERT_TRUE(score.compared) << c.chart;
        char figure[64];
        std::snprintf(figure, sizeof figure, " %5.1f / %5.1f", score.psnr16_db, score.psnr256_db);
        figures += figure;
        EXPECT_GE(score.psnr16_db, noise.least_db) << c.chart << " at " << c.lpm << " lpm, SNR "
                                                   << (noise.snr_db ? std::to_string(*noise.snr_db) : "clean");
    }
    std::printf("%-20s %3u lpm, PSNR 16 / 256 steps, clean, 20 dB, 10 dB:%s\n", c.chart.c_str(), c.lpm, figures.c_str());
}

// What each chart scored when this was written, less 3 dB; nothing asks for
// more than 40 dB.
// Single-pixel stripes at 240 lines a minute change at 1280 Hz, about as fast
// as the band around black and white lets the frequency change.
const PixelCase PIXEL_CASES[] = {
    {"line_art", 60, 40, 34, 26},
    {"line_art", 120, 36, 29, 21},
    {"line_art", 240, 24, 22, 15},
    {"text", 60, 39, 31, 21},
    {"text", 120, 33, 27, 20},
    {"text", 240, 23, 20, 12},
    {"stripes", 60, 26, 21, 20},
    {"stripes", 120, 26, 19, 16},
    {"stripes", 240, 15, 12, 9},
    // Clean, sharp steps of gray ring in the band-pass, and a fit held
    // lightly to the smooth curve where there is no noise shows that ringing.
    {"random_blocks", 60, 38, 31, 19},
    {"random_blocks", 120, 30, 20, 17},
    {"random_blocks", 240, 22, 19, 13},
    {"gradient_horizontal", 60, 40, 28, 23},
    {"gradient_horizontal", 120, 40, 25, 18},
    {"gradient_horizontal", 240, 33, 22, 13},
    {"gradient_vertical", 60, 40, 28, 23},
    {"gradient_vertical", 120, 40, 25, 18},
    {"gradient_vertical", 240, 35, 22, 13},
    {"slanted_lines", 60, 40, 22, 19},
    {"slanted_lines", 120, 39, 26, 21},
    {"slanted_lines", 240, 27, 23, 15},
    {"margin_line", 60, 40, 40, 27},
    {"margin_line", 120, 40, 30, 21},
    {"margin_line", 240, 39, 24, 15},
    {"few_dots", 60, 40, 40, 27},
    {"few_dots", 120, 40, 30, 21},
    {"few_dots", 240, 40, 24, 15},
    {"dark", 60, 40, 34, 25},
    {"dark", 120, 40, 30, 19},
    {"dark", 240, 32, 24, 16},
    {"clouds", 60, 40, 28, 23},
    {"clouds", 120, 40, 25, 18},
    {"clouds", 240, 34, 21, 13},
    {"test_chart", 60, 40, 35, 26},
    {"test_chart", 120, 39, 29, 19},
    {"test_chart", 240, 28, 22, 14},
};

INSTANTIATE_TEST_SUITE_P(ChartSet, ChartPixels, ::testing::ValuesIn(PIXEL_CASES),
                         [](const ::testing::TestParamInfo<PixelCase>& param) {
                             return param.param.chart + "_" + std::to_string(param.param.lpm);
                         });

// The detector's band-pass is designed for each rate: the same chart comes out
// alike from a recording at any of them.
TEST_F(DecodePixels, EveryRateGivesTheSameChart) {
    const Chart chart = chart_named("test_chart", SENT_SIZE);
    for (const uint32_t rate : {7119u, 8000u, 11025u, 22050u, 44100u, 48000u}) {
        const demo::Picture decoded = received(chart.picture, {120, std::nullopt, rate}, {"--width", "640"});
        const ChartScore score = score_chart(decoded, chart.picture);
        std::printf("%5u Hz: PSNR %.1f dB\n", rate, score.psnr16_db);
        EXPECT_GE(score.psnr16_db, 33) << rate << " Hz";
    }
}

// A chart sent at true aspect comes back at its own width, sampled there:
// nothing is widened from 640 (figures less 3 dB).
TEST_F(DecodePixels, AChartSentAtTrueAspectComesBackAsSent) {
    const struct {
        const char* chart;
        uint16_t lpm;
        double least_db;
    } cases[] = {{"test_chart", 60, 34}, {"test_chart", 120, 28}, {"clouds", 120, 35}, {"line_art", 60, 27}};
    for (const auto& c : cases) {
        const Chart chart = chart_named(c.chart, {1810, 160});
        const demo::Picture decoded = received(chart.picture, {c.lpm, std::nullopt});
        ASSERT_EQ(decoded.width, 1810) << c.chart;
        const ChartScore score = score_chart(decoded, chart.picture);
        std::printf("%-12s %3u lpm at 1810: PSNR %.1f dB\n", c.chart, c.lpm, score.psnr16_db);
        EXPECT_GE(score.psnr16_db, c.least_db) << c.chart << " at " << c.lpm << " lpm";
    }
}

// Every pixel of single-pixel stripes on its own side of mid-gray, at each speed.
TEST_F(DecodePixels, SinglePixelStripesComeOutAsStripes) {
    const Chart stripes = chart_named("stripes", SENT_SIZE);
    for (const uint16_t lpm : {uint16_t{60}, uint16_t{120}, uint16_t{240}}) {
        const demo::Picture decoded = received(stripes.picture, {lpm, std::nullopt}, {"--width", "640"});
        const ChartScore score = score_chart(decoded, stripes.picture);
        ASSERT_TRUE(score.compared);
        long wrong = 0;
        long seen = 0;
        for (int y = 0; y < stripes.picture.lines; ++y) {
            for (int x = 0; x < stripes.picture.width; ++x) {
                const long at = static_cast<long>(y) * decoded.width + x + score.stream_shift;
                if (at < 0 || at >= static_cast<long>(decoded.grays.size())) {
                    continue;
                }
                const bool white = stripes.picture.grays[static_cast<size_t>(y * stripes.picture.width + x)] > 127;
                wrong += (decoded.grays[static_cast<size_t>(at)] > 127) != white ? 1 : 0;
                ++seen;
            }
        }
        EXPECT_GT(seen, static_cast<long>(stripes.picture.grays.size()) * 9 / 10) << lpm;
        EXPECT_LE(wrong, seen / 1000) << lpm << " lpm: " << wrong << " of " << seen << " pixels on the wrong side";
    }
}

// The same chart after either start tone: square pixels, pi x the index of
// cooperation a line, one row a line.
TEST_F(DecodePixels, TheStartToneSetsTheWidth) {
    const Chart chart = chart_named("line_art", SENT_SIZE);
    for (const auto& [ioc, width] : {std::pair{demo::IOC_576, 1810}, std::pair{demo::IOC_288, 905}}) {
        demo::Transmission t = transmission_of(chart.picture, {120, std::nullopt});
        t.ioc = ioc;
        demo::DemoTransmitter transmitter(t);
        write_transmission_wav(path("chart.wav"), transmitter);
        const RunResult run = decode({path("chart.wav"), "-o", path("chart.png")});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const demo::Picture decoded = read_chart_png(path("chart.png"));
        EXPECT_EQ(decoded.width, width) << run.err;
        EXPECT_EQ(decoded.lines, chart.picture.lines) << run.err;
    }
}

}  // namespace
