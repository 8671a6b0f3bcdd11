// The chart's pixels where the picture meets the tones round it: told the true
// timing, the first and the last line read the picture's own grays, not the
// start or stop tone's quick steps beside them.
#include "analysis/chart_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/in_process_decode.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/case_names.hpp"
#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"

namespace {

using namespace decode;

constexpr int WIDTH = 640;
constexpr int LINES = 12;
// Half a step of the receiver's 16: a pixel read within it shows its own gray.
constexpr int HALF_STEP_GRAYS = 8;

struct EdgeCase {
    uint16_t lpm;
    uint32_t rate_hz;
    uint8_t paper;
    bool phasing;  // without: the picture straight after the start tone
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.lpm << " lpm " << c.rate_hz << " Hz paper " << int{c.paper} << (c.phasing ? " phasing" : " no phasing");
}

class PictureBesideTones : public ::testing::TestWithParam<EdgeCase> {};

EdgeLog edges_of(const std::vector<float>& samples, uint32_t rate_hz) {
    DetectorState detector = make_detector(rate_hz, 0, Detector::decoder);
    std::vector<Ticks> edges;
    find_edges(detector, samples, edges);
    EdgeLog log;
    log_edges(log, edges);
    return log;
}

// The largest distance of a line's grays from the paper's.
int worst_of_line(const std::vector<uint8_t>& grays, int line, uint8_t paper) {
    int worst = 0;
    for (int x = 0; x < WIDTH; ++x) {
        worst = std::max(worst, std::abs(grays[static_cast<size_t>(line * WIDTH + x)] - int{paper}));
    }
    return worst;
}

TEST_P(PictureBesideTones, FirstAndLastLinesReadThePaper) {
    const EdgeCase c = GetParam();
    demo::Transmission t;
    t.picture = {WIDTH, LINES, std::vector<uint8_t>(static_cast<size_t>(WIDTH) * LINES, c.paper)};
    t.lpm = c.lpm;
    t.sample_rate_hz = c.rate_hz;
    t.start_tone_seconds = 3;
    t.phasing_seconds = c.phasing ? 5 : 0;
    t.stop_tone_seconds = 3;
    t.clock_ppm = 37;  // the line's ends fall between samples
    demo::DemoTransmitter transmitter(t);
    const EdgeLog log = edges_of(render_recording(transmitter), c.rate_hz);
    const TrueTiming truth = true_timing(transmitter);
    const ChartTiming timing{truth.first_line_start, truth.line_ticks, LINES};
    const std::array<uint8_t, GRAY_LEVELS> table{};
    const ToneEdges tones{demo::BLACK_HZ, demo::WHITE_HZ};
    const std::vector<uint8_t> grays = chart_grays(log, timing, WIDTH, tones, FULL_GRAYS, table);
    EXPECT_LE(worst_of_line(grays, LINES / 2, c.paper), HALF_STEP_GRAYS) << "inside the picture";
    EXPECT_LE(worst_of_line(grays, 0, c.paper), HALF_STEP_GRAYS) << "the first line";
    EXPECT_LE(worst_of_line(grays, LINES - 1, c.paper), HALF_STEP_GRAYS) << "the last line";
}

std::vector<EdgeCase> edge_cases() {
    std::vector<EdgeCase> cases;
    for (const uint16_t lpm : {uint16_t{60}, uint16_t{120}}) {
        for (const uint32_t rate : {8000u, 11025u}) {
            for (const uint8_t paper : {uint8_t{255}, uint8_t{128}}) {
                for (const bool phasing : {true, false}) {
                    cases.push_back({lpm, rate, paper, phasing});
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Speeds, PictureBesideTones, ::testing::ValuesIn(edge_cases()), NamedByPrintTo());

// A long chart is read a band of lines at a time, each told the lines round it:
// every band reads as the whole chart read at once.
TEST(ChartImage, BandsToldTheirNeighboursReadAsTheWhole) {
    constexpr int CHART_LINES = 40;
    constexpr int BAND_LINES = 7;
    demo::Transmission t;
    t.picture = seeded_chart(11, {WIDTH, CHART_LINES});
    t.sample_rate_hz = 8000;
    t.start_tone_seconds = 3;
    t.phasing_seconds = 5;
    t.stop_tone_seconds = 3;
    t.snr_db = 20;
    demo::DemoTransmitter transmitter(t);
    const EdgeLog log = edges_of(render_recording(transmitter), t.sample_rate_hz);
    const TrueTiming truth = true_timing(transmitter);
    const std::array<uint8_t, GRAY_LEVELS> table{};
    const ToneEdges tones{demo::BLACK_HZ, demo::WHITE_HZ};
    const std::vector<uint8_t> whole =
        chart_grays(log, {truth.first_line_start, truth.line_ticks, CHART_LINES}, WIDTH, tones, FULL_GRAYS, table);
    std::vector<uint8_t> banded;
    for (int first = 0; first < CHART_LINES; first += BAND_LINES) {
        const int lines = std::min(BAND_LINES, CHART_LINES - first);
        const ChartTiming band{truth.first_line_start + first * truth.line_ticks, truth.line_ticks, lines, first,
                               CHART_LINES - first - lines};
        const std::vector<uint8_t> rows = chart_grays(log, band, WIDTH, tones, FULL_GRAYS, table);
        banded.insert(banded.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(banded, whole);
}

}  // namespace
