// How straight the decoder sets every chart of the chart set, whatever it
// shows: sent off the station's clock by up to 300 ppm, clean and in noise,
// with a phasing and without, and decoded at 640 wide; the slant is how far
// the column that each band of lines starts at moves from the first line to the last.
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

constexpr ChartSize SENT_SIZE = {640, 480};
constexpr int CLOCK_PPM[] = {-300, -100, 0, 100, 300};

// Half a pixel from top to bottom, clean. In noise, a chart with nothing that
// runs straight down it (random blocks, slanting lines, a few dots, a dark
// night chart) is only as straight as the phasing's 40 pulses measure the
// line: a tenth of a pixel more at 20 dB, up to 1.7 pixels at 10 dB. A chart
// with a frame, a grid, a margin or lettering stands within a quarter of a pixel.
struct Noise {
    const char* name;
    std::optional<double> snr_db;
    double straight_pixels;
};
constexpr Noise NOISES[] = {{"clean", std::nullopt, 0.5}, {"20 dB", 20.0, 0.8}, {"10 dB", 10.0, 2.0}};

struct SlantCase {
    std::string chart;
    double phasing_seconds;  // 0: the picture alone sets the line
    double leans_pixels = 0;  // more than the noise allows, that this chart is known to lean
};

class ChartSlant : public DecodeRun, public ::testing::WithParamInterface<SlantCase> {
protected:
    // The slant in pixels, top to bottom; nullopt when too few bands show where they stand.
    std::optional<double> slant_of_decode(const demo::Picture& sent, int ppm, std::optional<double> snr_db) {
        demo::Transmission t;
        t.picture = sent;
        t.lpm = 120;
        t.clock_ppm = ppm;
        t.snr_db = snr_db;
        t.start_tone_seconds = 5;
        t.phasing_seconds = GetParam().phasing_seconds;
        t.stop_tone_seconds = 5;
        demo::DemoTransmitter transmitter(t);
        write_transmission_wav(path("chart.wav"), transmitter);
        const RunResult run = decode({path("chart.wav"), "--width", "640", "-o", path("chart.png")});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const demo::Picture decoded = read_chart_png(path("chart.png"));
        // Without a phasing the chart may start anywhere along its lines.
        const ChartScore score = score_chart(decoded, sent, SENT_SIZE.width / 2, 4);
        const Slant slant = slant_of(band_starts(decoded, sent, score));
        constexpr int BANDS_MIN = 4;
        if (!score.compared || slant.bands < BANDS_MIN) {
            return std::nullopt;
        }
        return slant.pixels;
    }
};

TEST_P(ChartSlant, StandsStraightAtAnyClockError) {
    const SlantCase& c = GetParam();
    const Chart chart = chart_named(c.chart, SENT_SIZE);
    std::string figures;
    for (const Noise& noise : NOISES) {
        figures += std::string("  ") + noise.name + ":";
        for (const int ppm : CLOCK_PPM) {
            const std::optional<double> slant = slant_of_decode(chart.picture, ppm, noise.snr_db);
            char figure[16];
            std::snprintf(figure, sizeof figure, slant ? " %+5.2f" : "    --", slant.value_or(0));
            figures += figure;
            if (slant) {
                EXPECT_LE(std::abs(*slant), noise.straight_pixels + c.leans_pixels)
                    << c.chart << " at " << ppm << " ppm, " << noise.name;
            }
        }
    }
    std::printf("%-20s %s, slant in pixels at -300 -100 0 100 300 ppm:%s\n", c.chart.c_str(),
                c.phasing_seconds > 0 ? "phasing" : "no phasing", figures.c_str());
}

// Without a phasing, the charts with something that runs straight down them:
// a frame, a margin line, a grid, lettering.
std::vector<SlantCase> slant_cases() {
    std::vector<SlantCase> cases;
    for (const std::string& name : chart_names()) {
        cases.push_back({name, 20});
    }
    for (const char* name : {"line_art", "margin_line", "test_chart"}) {
        cases.push_back({name, 0});
    }
    // Lettering alone, the same text on every row: where noisy lines weigh
    // less, the rows left to measure pair the same letters at every gap, and
    // the line leans by up to two thirds of a pixel.
    cases.push_back({"text", 0, 0.2});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ChartSet, ChartSlant, ::testing::ValuesIn(slant_cases()),
                         [](const ::testing::TestParamInfo<SlantCase>& param) {
                             return param.param.chart + (param.param.phasing_seconds > 0 ? "" : "_no_phasing");
                         });

// Without a phasing, the speed is found from how alike the picture's lines
// are at each speed: a blank top of the page is waited through.
class ChartSpeed : public DecodeRun, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ChartSpeed, FoundFromThePictureWithoutPhasing) {
    for (const char* name : {"test_chart", "text", "line_art", "margin_line", "dark"}) {
        demo::Transmission t;
        t.picture = chart_named(name, {640, 300}).picture;
        t.lpm = GetParam();
        t.start_tone_seconds = 5;
        t.phasing_seconds = 0;
        t.stop_tone_seconds = 5;
        demo::DemoTransmitter transmitter(t);
        write_transmission_wav(path("chart.wav"), transmitter);
        const RunResult run = decode({path("chart.wav"), "--width", "640", "-o", path("chart.png")});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(run.err.find(", " + std::to_string(GetParam()) + " lpm (found from the picture)"), std::string::npos)
            << name << ": " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, ChartSpeed, ::testing::Values<uint16_t>(60, 90, 120, 180, 240),
                         [](const ::testing::TestParamInfo<uint16_t>& param) {
                             return std::to_string(param.param) + "_lpm";
                         });

}  // namespace
