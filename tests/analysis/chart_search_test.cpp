// The speed of a chart picked up late, found from its picture alone, on seeded
// charts that fooled it: a page of stripes that repeats within a part of its
// line, a smooth shading nearly like itself a line and a half on, rows that
// alternate dark and light; and a page of fine lines, whose black the picture
// hardly shows, still read with a black and a white.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "analysis/in_process_decode.hpp"
#include "support/case_names.hpp"
#include "support/seeded_chart.hpp"

namespace {

using namespace decode;
using namespace listening;
using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;
constexpr ChartSize SIZE = {640, 200};
constexpr double SNR_DB = 30;

struct SeededLateCase {
    std::string name;
    uint64_t seed;
    ChartFamily family;
    uint16_t lpm;
    double moment_s;  // into the picture
};

void PrintTo(const SeededLateCase& c, std::ostream* out) { *out << c.name; }

demo::Transmission late_transmission(const SeededLateCase& c) {
    demo::Transmission t;
    t.picture = seeded_chart(c.seed, SIZE, c.family);
    t.lpm = c.lpm;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    t.black_seconds = 5;
    t.clock_ppm = 80;
    t.begin = {DemoPart::chart, c.moment_s};
    return t;
}

class SeededLateStart : public ::testing::TestWithParam<SeededLateCase> {};

TEST_P(SeededLateStart, IsFoundAtItsOwnSpeed) {
    const SeededLateCase& c = GetParam();
    std::vector<float> audio = recording_of(late_transmission(c));
    add_noise(audio, RATE_HZ, SNR_DB, c.seed);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].speed_from, SpeedSource::picture);
    EXPECT_EQ(charts[0].lpm, c.lpm);
}

class FineLinesLateStart : public ::testing::TestWithParam<SeededLateCase> {};

TEST_P(FineLinesLateStart, IsReadWithABlackAndAWhite) {
    const SeededLateCase& c = GetParam();
    const InProcessDecode decoded = decode_in_process(late_transmission(c), SIZE.width);
    ASSERT_TRUE(decoded.tones.has_value());
    EXPECT_GT(decoded.tones->white_hz - decoded.tones->black_hz, 600.0);
    EXPECT_FALSE(decoded.picture.grays.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Charts, SeededLateStart,
    ::testing::Values(SeededLateCase{"framed_stripes_60_lpm", 1506, ChartFamily::stripes, 60, 93.5},
                      SeededLateCase{"radial_shading_90_lpm", 5507, ChartFamily::gradient, 90, 70.4},
                      SeededLateCase{"alternating_rows_90_lpm", 3516, ChartFamily::alternating_rows, 90, 58.6},
                      SeededLateCase{"alternating_rows_120_lpm", 1505, ChartFamily::alternating_rows, 120, 20.1}),
    NamedByPrintTo());

INSTANTIATE_TEST_SUITE_P(
    Charts, FineLinesLateStart,
    ::testing::Values(SeededLateCase{"isobars_90_lpm", 1501, ChartFamily::isobars, 90, 83.3},
                      SeededLateCase{"coastline_90_lpm", 1513, ChartFamily::coastline, 90, 76.7},
                      SeededLateCase{"coastline_120_lpm", 2502, ChartFamily::coastline, 120, 61.0}),
    NamedByPrintTo());

}  // namespace
