// A chart found as a listener finds it, through what the air does to it: a
// lead-in that fades for seconds, a start tone wherever the listening began,
// a stop tone under flutter, another station's carrier after a chart that
// lost its stop tone, a picture tuned in late, and a picture with dark bands
// that look like phasing, and rows that alternate a line at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "support/case_names.hpp"
#include "support/chart_set.hpp"
#include "support/seeded_chart.hpp"

namespace {

using namespace decode;
using namespace listening;
using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;
constexpr double TONE_SECONDS = 5;
constexpr double PHASING_SECONDS = 20;

demo::Transmission transmission(const std::string& chart, uint16_t lpm, int lines) {
    demo::Transmission t;
    t.picture = chart_named(chart, {640, lines}).picture;
    t.lpm = lpm;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = TONE_SECONDS;
    t.phasing_seconds = PHASING_SECONDS;
    t.stop_tone_seconds = 5;
    t.black_seconds = 5;
    t.after = {{DemoPart::zeros, 5}};
    return t;
}

double line_seconds(uint16_t lpm) { return 60.0 / lpm; }

// A fade in the lead-in: the chart is found once, whole, with its start tone
// and its phasing, and no fragment of phasing is given as a chart.
struct FadeCase {
    const char* name;
    const char* chart;
    double fade_from_seconds;  // into the transmission
    double fade_seconds;
    uint64_t seed;
};

void PrintTo(const FadeCase& c, std::ostream* out) { *out << c.name; }

class LeadInFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(LeadInFade, TheChartIsFoundOnceWithItsToneAndPhasing) {
    const FadeCase& c = GetParam();
    constexpr int LINES = 120;
    const demo::Transmission t = transmission(c.chart, 120, LINES);
    std::vector<float> audio = recording_of(t);
    fade(audio, RATE_HZ, {c.fade_from_seconds, c.fade_from_seconds + c.fade_seconds});
    add_noise(audio, RATE_HZ, 20, c.seed);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].start_tone, StretchKind::start_tone_576);
    EXPECT_EQ(charts[0].speed_from, SpeedSource::phasing);
    EXPECT_EQ(charts[0].lpm, 120);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(seconds_of(charts[0].start), 0, 0.5);
    EXPECT_NEAR(lines_of(charts[0]), LINES, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, LeadInFade,
    ::testing::Values(FadeCase{"one_early_in_the_phasing", "line_art", 7, 1, 1},
                      FadeCase{"one_and_a_half_mid_phasing", "text", 14, 1.5, 2},
                      FadeCase{"two_late_in_the_phasing", "clouds", 20, 2, 3},
                      FadeCase{"three_mid_phasing", "test_chart", 12, 3, 4},
                      FadeCase{"three_across_tone_and_phasing", "line_art", 3.5, 3, 5},
                      FadeCase{"two_in_the_tone", "text", 1.5, 2, 6},
                      FadeCase{"six_mid_phasing", "clouds", 10, 6, 7}),
    NamedByPrintTo());

// Through a fading channel, wherever the listening begins before the start
// tone: the tone is found, and the chart once.
struct CutCase {
    const char* name;
    double noise_before_seconds;
    double spread_hz;
    double delay_ms;
    uint64_t seed;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class StartToneFound : public ::testing::TestWithParam<CutCase> {};

TEST_P(StartToneFound, WhereverTheListeningBegins) {
    const CutCase& c = GetParam();
    demo::Transmission t = transmission("line_art", 120, 60);
    t.before = {{DemoPart::noise, c.noise_before_seconds}};
    std::vector<float> audio = faded_recording(t, c.spread_hz, c.delay_ms, c.seed);
    add_noise(audio, RATE_HZ, 20, c.seed + 100);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].start_tone, StretchKind::start_tone_576);
    // A deep fade may hide the tone's first seconds from any listener.
    EXPECT_NEAR(seconds_of(charts[0].start), c.noise_before_seconds, 3.5);
    EXPECT_EQ(charts[0].lpm, 120);
}

std::vector<CutCase> cut_cases() {
    std::vector<CutCase> cases;
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int k = 0; k < 14; ++k) {
            n.push_back((k % 2 ? "disturbed_cut_" : "moderate_cut_") + std::to_string(k));
        }
        return n;
    }();
    for (int k = 0; k < 14; ++k) {
        const bool disturbed = k % 2 == 1;
        cases.push_back({names[static_cast<size_t>(k)].c_str(), 0.5 + 0.173 * k, disturbed ? 1.0 : 0.5,
                         disturbed ? 2.0 : 1.0, static_cast<uint64_t>(7 + k)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CutPoints, StartToneFound, ::testing::ValuesIn(cut_cases()), NamedByPrintTo());

// Under flutter the stop tone ends the chart where it began.
class StopToneUnderFlutter : public ::testing::TestWithParam<uint64_t> {};

TEST_P(StopToneUnderFlutter, EndsTheChart) {
    const uint64_t seed = GetParam();
    constexpr int LINES = 60;
    const demo::Transmission t = transmission("line_art", 120, LINES);
    std::vector<float> audio = faded_recording(t, 10.0, 0.5, seed);
    add_noise(audio, RATE_HZ, seed % 2 ? 20 : 30, seed + 100);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(seconds_of(charts[0].end), TONE_SECONDS + PHASING_SECONDS + LINES * line_seconds(120), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StopToneUnderFlutter, ::testing::Range<uint64_t>(300, 308),
                         [](const ::testing::TestParamInfo<uint64_t>& seed) {
                             return "seed_" + std::to_string(seed.param);
                         });

// Under flutter the start tone of either index is found, from where it began.
struct FlutterToneCase {
    const char* name;
    uint16_t ioc;
    uint64_t seed;
};

void PrintTo(const FlutterToneCase& c, std::ostream* out) { *out << c.name; }

class StartToneUnderFlutter : public ::testing::TestWithParam<FlutterToneCase> {};

TEST_P(StartToneUnderFlutter, BeginsTheChart) {
    const FlutterToneCase& c = GetParam();
    constexpr double NOISE_BEFORE_SECONDS = 4;
    demo::Transmission t = transmission("line_art", 120, 40);
    t.ioc = c.ioc;
    t.before = {{DemoPart::noise, NOISE_BEFORE_SECONDS}};
    std::vector<float> audio = faded_recording(t, 10.0, 0.5, c.seed);
    add_noise(audio, RATE_HZ, 25, c.seed + 100);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].start_tone, c.ioc == demo::IOC_288 ? StretchKind::start_tone_288 : StretchKind::start_tone_576);
    EXPECT_NEAR(seconds_of(charts[0].start), NOISE_BEFORE_SECONDS, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Indices, StartToneUnderFlutter,
                         ::testing::Values(FlutterToneCase{"ioc_288_seed_1", demo::IOC_288, 1},
                                           FlutterToneCase{"ioc_288_seed_2", demo::IOC_288, 2},
                                           FlutterToneCase{"ioc_288_seed_3", demo::IOC_288, 3},
                                           FlutterToneCase{"ioc_288_seed_4", demo::IOC_288, 4},
                                           FlutterToneCase{"ioc_576_seed_5", demo::IOC_576, 5},
                                           FlutterToneCase{"ioc_576_seed_6", demo::IOC_576, 6}),
                         NamedByPrintTo());

// A chart whose stop tone is lost ends where its fax signal does, though
// another station's steady carrier follows it in the band.
struct CarrierCase {
    const char* name;
    double carrier_hz;
    double snr_db;
};

void PrintTo(const CarrierCase& c, std::ostream* out) { *out << c.name; }

class CarrierAfterChart : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarrierAfterChart, EndsTheChartWhereItsSignalEnds) {
    const CarrierCase& c = GetParam();
    constexpr int LINES = 100;
    demo::Transmission t = transmission("line_art", 120, LINES);
    t.stop_tone_seconds = 0;
    t.black_seconds = 0;
    t.after = {};
    std::vector<float> audio = recording_of(t);
    append(audio, carrier(RATE_HZ, 60, c.carrier_hz));
    add_noise(audio, RATE_HZ, c.snr_db, 11);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::signal_lost);
    EXPECT_NEAR(lines_of(charts[0]), LINES, 2);
}

INSTANTIATE_TEST_SUITE_P(Carriers, CarrierAfterChart,
                         ::testing::Values(CarrierCase{"at_1700_hz", 1700, 20}, CarrierCase{"at_1900_hz", 1900, 30},
                                           CarrierCase{"at_2100_hz", 2100, 20}, CarrierCase{"at_2500_hz", 2500, 20},
                                           CarrierCase{"at_1900_hz_in_noise", 1900, 12}),
                         NamedByPrintTo());

// Tuned in during the picture: the chart starts where the listening began,
// at its own speed, and no line is lost.
struct LateCase {
    std::string name;
    std::string chart;
    uint16_t lpm;
    double at_line;
    double clock_ppm;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateStart : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateStart, LosesNoLine) {
    const LateCase& c = GetParam();
    constexpr int LINES = 300;
    demo::Transmission t = transmission(c.chart, c.lpm, LINES);
    t.begin = {DemoPart::chart, c.at_line * line_seconds(c.lpm)};
    t.clock_ppm = c.clock_ppm;
    std::vector<float> audio = recording_of(t);
    add_noise(audio, RATE_HZ, 25, 13);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_TRUE(charts[0].under_way);
    EXPECT_EQ(charts[0].lpm, c.lpm);
    EXPECT_LE(seconds_of(charts[0].picture_from), line_seconds(c.lpm));
    EXPECT_NEAR(lines_of(charts[0]), LINES - c.at_line, 2);
}

std::vector<LateCase> late_cases() {
    const std::vector<std::string> charts = {"line_art", "text", "clouds", "test_chart", "random_blocks",
                                             "slanted_lines", "dark"};
    const uint16_t speeds[] = {60, 90, 120};
    std::vector<LateCase> cases;
    for (int k = 0; k < 21; ++k) {
        const std::string& chart = charts[static_cast<size_t>(k) % charts.size()];
        const uint16_t lpm = speeds[k % 3];
        const double at_line = 20 + 11.3 * k;
        cases.push_back({chart + "_" + std::to_string(lpm) + "_lpm_from_line_" + std::to_string(static_cast<int>(at_line)),
                         chart, lpm, at_line, (k % 5 - 2) * 40.0});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, LateStart, ::testing::ValuesIn(late_cases()), NamedByPrintTo());

// A picture under way is not ended by crashes of static, nor restarted by
// a dark band of its own with light edges, that looks like a phasing, nor
// by a long gray one; nor
// does such a band soon after the phasing, below blank paper, carry the
// lead-in on.
demo::Picture with_dark_band(int lines, int band_from, int band_lines, int left_edge, int right_edge, uint8_t gray) {
    demo::Picture p = chart_named("text", {640, lines}).picture;
    for (int y = band_from; y < band_from + band_lines; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const bool edge = x < left_edge || x >= p.width - right_edge;
            p.grays[static_cast<size_t>(y * p.width + x)] = edge ? 255 : gray;
        }
    }
    return p;
}

struct UnderWayCase {
    const char* name;
    int band_from;
    int band_lines;
    int left_edge;   // pixels of white at each side of the band
    int right_edge;
    uint8_t gray;
    bool crashes;
};

void PrintTo(const UnderWayCase& c, std::ostream* out) { *out << c.name; }

class PictureUnderWay : public ::testing::TestWithParam<UnderWayCase> {};

TEST_P(PictureUnderWay, GoesOnToItsStopTone) {
    const UnderWayCase& c = GetParam();
    constexpr int LINES = 200;
    demo::Transmission t = transmission("text", 120, LINES);
    t.picture = with_dark_band(LINES, c.band_from, c.band_lines, c.left_edge, c.right_edge, c.gray);
    std::vector<float> audio = recording_of(t);
    if (c.crashes) {
        std::vector<double> at;
        for (double s = TONE_SECONDS + PHASING_SECONDS + 3; s < TONE_SECONDS + PHASING_SECONDS + 95; s += 1.3) {
            at.push_back(s);
        }
        add_static(audio, RATE_HZ, at, 0.3, 20, 17);
    }
    add_noise(audio, RATE_HZ, 20, 19);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(lines_of(charts[0]), LINES, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, PictureUnderWay,
    ::testing::Values(UnderWayCase{"crashes_of_static", 60, 0, 0, 0, 0, true},
                      UnderWayCase{"a_dark_band_with_a_light_right_edge", 60, 30, 0, 32, 0, false},
                      UnderWayCase{"a_dark_band_with_light_edges", 60, 30, 16, 16, 0, false},
                      UnderWayCase{"a_dark_band_with_a_light_left_edge", 60, 30, 32, 0, 0, false},
                      UnderWayCase{"a_long_gray_band_with_light_edges", 50, 60, 16, 16, 60, false},
                      UnderWayCase{"a_long_gray_band_with_a_light_left_edge", 50, 60, 32, 0, 50, false},
                      UnderWayCase{"a_frame_with_light_edges_below_blank_paper", 8, 4, 16, 16, 0, false},
                      UnderWayCase{"a_frame_with_a_light_left_edge_below_blank_paper", 12, 6, 24, 0, 0, false}),
    NamedByPrintTo());

}  // namespace

namespace {

// Without phasing, the speed is the line period of the picture itself,
// never a half or a double of it, rows alternating dark and light or not.
struct SpeedCase {
    std::string name;
    std::string chart;
    uint16_t lpm;
    bool alternating;  // every other row a quarter as light
};

void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.name; }

demo::Picture rows_alternating(demo::Picture picture) {
    for (int y = 1; y < picture.lines; y += 2) {
        for (int x = 0; x < picture.width; ++x) {
            uint8_t& gray = picture.grays[static_cast<size_t>(y * picture.width + x)];
            gray = static_cast<uint8_t>(gray / 4);
        }
    }
    return picture;
}

class SpeedFromThePicture : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedFromThePicture, IsTheLinePeriod) {
    const SpeedCase& c = GetParam();
    constexpr int LINES = 300;
    demo::Transmission t = transmission(c.chart, c.lpm, LINES);
    if (c.alternating) {
        t.picture = rows_alternating(t.picture);
    }
    t.phasing_seconds = 0;
    t.begin = {DemoPart::chart, 60 * line_seconds(c.lpm)};
    t.clock_ppm = 100;
    std::vector<float> audio = recording_of(t);
    add_noise(audio, RATE_HZ, 25, 23);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].speed_from, SpeedSource::picture);
    EXPECT_EQ(charts[0].lpm, c.lpm);
}

std::vector<SpeedCase> speed_cases() {
    std::vector<SpeedCase> cases;
    for (const char* chart : {"test_chart", "line_art", "clouds", "random_blocks", "slanted_lines"}) {
        for (const uint16_t lpm : {uint16_t{60}, uint16_t{90}, uint16_t{120}, uint16_t{180}, uint16_t{240}}) {
            cases.push_back({std::string(chart) + "_" + std::to_string(lpm) + "_lpm", chart, lpm, false});
        }
    }
    for (const uint16_t lpm : {uint16_t{60}, uint16_t{90}}) {
        cases.push_back({"line_art_in_alternating_rows_" + std::to_string(lpm) + "_lpm", "line_art", lpm, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LateStarts, SpeedFromThePicture, ::testing::ValuesIn(speed_cases()), NamedByPrintTo());

}  // namespace

namespace {

// Rows that alternate dark and light a line at a time, inside a light frame,
// give a line like a phasing line every other line: they neither hold a
// lead-in open after its phasing, nor keep a picture tuned in late from being
// seen, and the speed is still the line period.
struct RowsCase {
    std::string name;
    uint64_t seed;
    uint16_t lpm;
    double clock_ppm;
    double at_line;  // where the listening began; 0: before the start tone
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

class AlternatingRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(AlternatingRows, AreOneChartAtTheirSpeed) {
    const RowsCase& c = GetParam();
    constexpr int LINES = 160;
    demo::Transmission t = transmission("text", c.lpm, LINES);
    t.picture = seeded_chart(c.seed, {640, LINES}, ChartFamily::alternating_rows);
    t.clock_ppm = c.clock_ppm;
    if (c.at_line > 0) {
        t.begin = {DemoPart::chart, c.at_line * line_seconds(c.lpm)};
    }
    std::vector<float> audio = recording_of(t);
    add_noise(audio, RATE_HZ, 20, c.seed);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].lpm, c.lpm);
    EXPECT_EQ(charts[0].speed_from, c.at_line > 0 ? SpeedSource::picture : SpeedSource::phasing);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(lines_of(charts[0]), LINES - c.at_line, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Transmissions, AlternatingRows,
    ::testing::Values(RowsCase{"whole_at_240_lpm", 1005, 240, 100, 0}, RowsCase{"whole_at_120_lpm", 1505, 120, -60, 0},
                      RowsCase{"whole_at_90_lpm", 1516, 90, 30, 0},
                      RowsCase{"tuned_in_late_at_90_lpm", 1516, 90, 30, 52},
                      RowsCase{"tuned_in_late_at_60_lpm", 1005, 60, -120, 40}),
    NamedByPrintTo());

}  // namespace

namespace {

// A phasing with no start tone, broken by short fades in its first seconds:
// the chart starts where the phasing began, not after the last fade.
struct PhasingStartCase {
    const char* name;
    uint16_t lpm;
    std::vector<Span> fades;  // seconds into the transmission
    uint64_t seed;
};

void PrintTo(const PhasingStartCase& c, std::ostream* out) { *out << c.name; }

class PhasingOnlyStart : public ::testing::TestWithParam<PhasingStartCase> {};

TEST_P(PhasingOnlyStart, IsWhereThePhasingBegan) {
    const PhasingStartCase& c = GetParam();
    constexpr double NOISE_BEFORE_SECONDS = 4;
    demo::Transmission t = transmission("line_art", c.lpm, 60);
    t.start_tone_seconds = 0;
    t.before = {{DemoPart::noise, NOISE_BEFORE_SECONDS}};
    std::vector<float> audio = recording_of(t);
    for (const Span& s : c.fades) {
        fade(audio, RATE_HZ, {NOISE_BEFORE_SECONDS + s.from_seconds, NOISE_BEFORE_SECONDS + s.to_seconds});
    }
    add_noise(audio, RATE_HZ, 20, c.seed);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].lpm, c.lpm);
    EXPECT_NEAR(seconds_of(charts[0].start), NOISE_BEFORE_SECONDS, line_seconds(c.lpm) + 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Fades, PhasingOnlyStart,
    ::testing::Values(PhasingStartCase{"none_at_120_lpm", 120, {}, 1},
                      PhasingStartCase{"one_after_two_lines_at_120_lpm", 120, {{1.1, 2.0}}, 2},
                      PhasingStartCase{"two_early_at_120_lpm", 120, {{0.6, 1.4}, {2.6, 3.6}}, 3},
                      PhasingStartCase{"one_after_a_line_at_60_lpm", 60, {{1.2, 3.0}}, 4},
                      PhasingStartCase{"two_early_at_90_lpm", 90, {{1.0, 2.0}, {3.5, 5.0}}, 5},
                      PhasingStartCase{"three_early_at_240_lpm", 240, {{0.5, 1.0}, {1.8, 2.6}, {3.3, 4.0}}, 6}),
    NamedByPrintTo());

}  // namespace
