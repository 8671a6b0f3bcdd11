// A chart heard after another is found as it is alone: a fax whose carrier
// dropped mid-picture leaves nothing that sways the next one's speed, lines
// or start; and a steady carrier, clipped, after a fax is no chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "support/case_names.hpp"
#include "support/seeded_chart.hpp"

namespace {

using namespace decode;
using namespace listening;
using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;
constexpr double SNR_DB = 25;

struct Sent {
    uint64_t seed;
    uint16_t lpm;
    int lines;
    bool under_way;  // tuned in mid-picture: no tone, no phasing
};

demo::Transmission transmission_of(const Sent& s, uint64_t noise_seed) {
    demo::Transmission t;
    t.picture = seeded_chart(s.seed, {640, s.lines});
    t.lpm = s.lpm;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    t.snr_db = SNR_DB;
    t.noise_seed = noise_seed;
    if (s.under_way) {
        t.begin = {DemoPart::chart, 4};
    }
    return t;
}

struct AfterClipCase {
    const char* name;
    Sent clipped;
    double clipped_after_seconds;  // of its picture
    Sent next;
    double gap_seconds;            // of noise between, 3 s more before the next; a picture goes on through 10 s
};

void PrintTo(const AfterClipCase& c, std::ostream* out) { *out << c.name; }

class ChartAfterClippedChart : public ::testing::TestWithParam<AfterClipCase> {};

TEST_P(ChartAfterClippedChart, IsFoundAsAlone) {
    const AfterClipCase& c = GetParam();
    demo::Transmission first = transmission_of(c.clipped, c.clipped.seed * 7 + 1);
    first.end = demo::Moment{DemoPart::chart, c.clipped_after_seconds};
    first.after = {{DemoPart::noise, c.gap_seconds, SNR_DB}};
    demo::Transmission second = transmission_of(c.next, c.next.seed * 7 + 2);
    second.before = {{DemoPart::noise, 3, SNR_DB}};
    second.after = {{DemoPart::noise, 5, SNR_DB}};

    const std::vector<float> alone_audio = recording_of(second);
    const std::vector<ChartFound> alone = charts_heard(alone_audio, RATE_HZ);
    ASSERT_EQ(alone.size(), 1u) << "alone";

    std::vector<float> audio = recording_of(first);
    const double offset_ticks = static_cast<double>(tick_of_sample(audio.size(), RATE_HZ));
    append(audio, alone_audio);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_FALSE(charts.empty());
    const ChartFound& after = charts.back();
    ASSERT_GE(after.start, offset_ticks) << "the last chart begins in the clipped one";
    EXPECT_EQ(after.lpm, alone[0].lpm);
    EXPECT_EQ(after.speed_from, alone[0].speed_from);
    EXPECT_NEAR(lines_of(after), lines_of(alone[0]), 1.5);
    const double line = 60.0 * PIT_CLOCK / alone[0].lpm;
    EXPECT_NEAR(after.start - offset_ticks, alone[0].start, line) << "in lines: "
        << (after.start - offset_ticks - alone[0].start) / line;
    EXPECT_LE(charts.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, ChartAfterClippedChart,
    ::testing::Values(
        AfterClipCase{"clipped_180_then_120_under_way", {11, 180, 300, true}, 40, {12, 120, 160, true}, 20},
        AfterClipCase{"clipped_240_then_120_under_way", {21, 240, 300, true}, 30, {22, 120, 160, true}, 15},
        AfterClipCase{"clipped_120_then_60_under_way", {31, 120, 200, true}, 40, {32, 60, 100, true}, 20},
        AfterClipCase{"clipped_120_then_180_under_way", {41, 120, 200, true}, 50, {42, 180, 240, true}, 20},
        AfterClipCase{"clipped_phased_180_then_120_under_way", {51, 180, 300, false}, 40, {52, 120, 160, true}, 20},
        AfterClipCase{"clipped_phased_120_then_phased_240", {61, 120, 200, false}, 40, {62, 240, 300, false}, 20},
        AfterClipCase{"clipped_240_then_phased_120", {71, 240, 300, true}, 30, {72, 120, 160, false}, 10},
        AfterClipCase{"clipped_90_then_120_under_way", {81, 90, 150, true}, 50, {82, 120, 160, true}, 20},
        AfterClipCase{"clipped_180_then_120_after_9_s", {91, 180, 300, true}, 40, {92, 120, 160, true}, 9},
        AfterClipCase{"clipped_240_then_phased_120_after_5_s", {101, 240, 300, false}, 45, {102, 120, 160, false}, 5},
        AfterClipCase{"clipped_60_then_240_after_8_s", {111, 60, 100, true}, 60, {112, 240, 300, true}, 8},
        AfterClipCase{"clipped_180_then_phased_60_after_5_s", {121, 180, 300, true}, 30, {122, 60, 80, false}, 5}),
    NamedByPrintTo());

// A carrier that stays at one frequency, driven into clipping: a square wave
// of the demo's level, with the air's noise over it.
std::vector<float> clipped_carrier(double seconds, double hz, double drive, uint64_t seed) {
    std::vector<float> audio = carrier(RATE_HZ, seconds, hz, drive);
    for (float& s : audio) {
        s = std::clamp(s, -0.5f, 0.5f);
    }
    add_noise(audio, RATE_HZ, SNR_DB, seed);
    return audio;
}

struct CarrierCase {
    const char* name;
    uint64_t seed;
    uint16_t lpm;
    double carrier_hz;
    double drive;  // times the demo's level, before clipping
    double carrier_seconds;
};

void PrintTo(const CarrierCase& c, std::ostream* out) { *out << c.name; }

class ClippedCarrier : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(ClippedCarrier, AfterAFaxIsNoChart) {
    const CarrierCase& c = GetParam();
    demo::Transmission t = transmission_of({c.seed, c.lpm, 120, false}, c.seed * 5 + 3);
    t.after = {{DemoPart::noise, 3, SNR_DB}};
    std::vector<float> audio = recording_of(t);
    const std::vector<ChartFound> fax = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(fax.size(), 1u);
    const std::vector<float> tone = clipped_carrier(c.carrier_seconds, c.carrier_hz, c.drive, c.seed);
    append(audio, tone);
    const std::vector<float> after = clipped_carrier(5, 2000, 0, c.seed + 100);
    append(audio, after);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_FALSE(charts.empty());
    EXPECT_EQ(charts.size(), 1u) << "the last: " << charts.back().lpm << " lpm, " << lines_of(charts.back())
                                 << " lines, under way " << charts.back().under_way;
    EXPECT_EQ(charts.front().lpm, fax[0].lpm);
}

TEST_P(ClippedCarrier, AloneIsNoChart) {
    const CarrierCase& c = GetParam();
    const std::vector<float> audio = clipped_carrier(c.carrier_seconds, c.carrier_hz, c.drive, c.seed);
    EXPECT_TRUE(charts_heard(audio, RATE_HZ).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, ClippedCarrier,
    ::testing::Values(CarrierCase{"white_120_driven_4", 1, 120, 2300, 4, 40},
                      CarrierCase{"black_120_driven_4", 2, 120, 1500, 4, 40},
                      CarrierCase{"gray_180_driven_8", 3, 180, 1900, 8, 50},
                      CarrierCase{"white_240_driven_2", 4, 240, 2300, 2, 30},
                      CarrierCase{"gray_60_driven_4", 5, 60, 1700, 4, 45},
                      CarrierCase{"start_tone_like_120_driven_4", 6, 120, 2100, 4, 40}),
    NamedByPrintTo());

}  // namespace

namespace {

// A picture tuned in late after a chart that ended with its stop tone, and
// found from its lines as a whole (rows alternating dark and light): nothing
// the finder heard of that stop tone ends it, and it is found whole.
struct AfterStopCase {
    const char* name;
    Sent before;
    uint64_t rows_seed;
    uint16_t rows_lpm;
    double gap_seconds;  // of noise between
};

void PrintTo(const AfterStopCase& c, std::ostream* out) { *out << c.name; }

class LatePictureAfterStopTone : public ::testing::TestWithParam<AfterStopCase> {};

TEST_P(LatePictureAfterStopTone, IsFoundWhole) {
    const AfterStopCase& c = GetParam();
    constexpr int ROWS_LINES = 160;
    constexpr double AT_LINE = 50;
    demo::Transmission first = transmission_of(c.before, c.before.seed * 3 + 1);
    first.after = {{DemoPart::noise, c.gap_seconds, SNR_DB}};
    demo::Transmission rows = transmission_of({c.rows_seed, c.rows_lpm, ROWS_LINES, false}, c.rows_seed * 3 + 2);
    rows.picture = seeded_chart(c.rows_seed, {640, ROWS_LINES}, ChartFamily::alternating_rows);
    rows.begin = {DemoPart::chart, AT_LINE * 60.0 / c.rows_lpm};
    rows.after = {{DemoPart::noise, 5, SNR_DB}};
    std::vector<float> audio = recording_of(first);
    append(audio, recording_of(rows));
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 2u);
    EXPECT_TRUE(charts[1].under_way);
    EXPECT_EQ(charts[1].lpm, c.rows_lpm);
    EXPECT_EQ(charts[1].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(lines_of(charts[1]), ROWS_LINES - AT_LINE, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, LatePictureAfterStopTone,
    ::testing::Values(AfterStopCase{"after_60_lpm_rows_at_90", {131, 60, 60, false}, 1516, 90, 30},
                      AfterStopCase{"after_120_lpm_rows_at_90", {132, 120, 100, false}, 1516, 90, 60},
                      AfterStopCase{"after_90_lpm_rows_at_60", {133, 90, 80, false}, 1005, 60, 40}),
    NamedByPrintTo());

}  // namespace
