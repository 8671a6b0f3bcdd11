// Where a chart ends, as the finder hears it: at its stop tone's start, faint
// as fading and noise leave the tone; never at a picture that merely holds
// something of it; and, with no stop tone, where its signal went for good,
// known soon after through a clear channel, though a fade of a few seconds
// comes and goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "support/case_names.hpp"
#include "support/seeded_chart.hpp"

namespace {

using namespace decode;
using namespace listening;
using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;
constexpr double TONE_SECONDS = 5;
constexpr double PHASING_SECONDS = 10;

demo::Transmission transmission(uint64_t seed, ChartFamily family, uint16_t lpm, int lines, double stop_tone_seconds) {
    demo::Transmission t;
    t.picture = seeded_chart(seed, {640, lines}, family);
    t.lpm = lpm;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = TONE_SECONDS;
    t.phasing_seconds = PHASING_SECONDS;
    t.stop_tone_seconds = stop_tone_seconds;
    return t;
}

double line_seconds(uint16_t lpm) { return 60.0 / lpm; }

double picture_end_seconds(uint16_t lpm, int lines) { return TONE_SECONDS + PHASING_SECONDS + lines * line_seconds(lpm); }

// Through fading at 10 dB the stop tone seldom holds a line clearly, and a
// deep fade may hide its first seconds: the chart ends where it began.
struct FadedToneCase {
    const char* name;
    double spread_hz;
    double delay_ms;
    uint16_t lpm;
    uint64_t seed;
};

void PrintTo(const FadedToneCase& c, std::ostream* out) { *out << c.name; }

class StopToneThroughFading : public ::testing::TestWithParam<FadedToneCase> {};

TEST_P(StopToneThroughFading, EndsTheChartWhereItBegan) {
    const FadedToneCase& c = GetParam();
    const int lines = static_cast<int>(30 / line_seconds(c.lpm));
    const demo::Transmission t = transmission(c.seed, ChartFamily::mixed, c.lpm, lines, 5);
    std::vector<float> audio = faded_recording(t, c.spread_hz, c.delay_ms, c.seed);
    add_noise(audio, RATE_HZ, 10, c.seed + 100);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(seconds_of(charts[0].end), picture_end_seconds(c.lpm, lines), line_seconds(c.lpm));
}

INSTANTIATE_TEST_SUITE_P(
    Channels, StopToneThroughFading,
    ::testing::Values(FadedToneCase{"flutter_120_a", 10, 0.5, 120, 1}, FadedToneCase{"flutter_120_b", 10, 0.5, 120, 2},
                      FadedToneCase{"flutter_60", 10, 0.5, 60, 3}, FadedToneCase{"flutter_240", 10, 0.5, 240, 4},
                      FadedToneCase{"moderate_120", 0.5, 1, 120, 5}, FadedToneCase{"moderate_60", 0.5, 1, 60, 6},
                      FadedToneCase{"disturbed_120", 1, 2, 120, 7}, FadedToneCase{"disturbed_90", 1, 2, 90, 8},
                      FadedToneCase{"quiet_120", 0.1, 0.5, 120, 9}, FadedToneCase{"quiet_90", 0.1, 0.5, 90, 10}),
    NamedByPrintTo());

// A chart picked up late is read in stretches that fall anywhere on its
// lines: the stop tone may set in well inside the stretch that first holds
// it, and the chart still ends where it did, with its last line whole.
struct LateToneCase {
    const char* name;
    ChartFamily family;
    uint16_t lpm;
    double moment_lines;
};

void PrintTo(const LateToneCase& c, std::ostream* out) { *out << c.name; }

class StopToneAfterALateStart : public ::testing::TestWithParam<LateToneCase> {};

TEST_P(StopToneAfterALateStart, EndsTheChartWhereItBegan) {
    const LateToneCase& c = GetParam();
    constexpr int LINES = 120;
    demo::Transmission t = transmission(11, c.family, c.lpm, LINES, 5);
    const double moment_s = c.moment_lines * line_seconds(c.lpm);
    t.begin = {DemoPart::chart, moment_s};
    std::vector<float> audio = recording_of(t);
    add_noise(audio, RATE_HZ, 30, 12);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].end_reason, ChartEnd::stop_tone);
    EXPECT_NEAR(seconds_of(charts[0].end), LINES * line_seconds(c.lpm) - moment_s, line_seconds(c.lpm) / 16);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopToneAfterALateStart,
    ::testing::Values(LateToneCase{"text_60_a", ChartFamily::text, 60, 40.6}, LateToneCase{"text_60_b", ChartFamily::text, 60, 33.2},
                      LateToneCase{"text_60_c", ChartFamily::text, 60, 51.85}, LateToneCase{"mixed_120_a", ChartFamily::mixed, 120, 20.3},
                      LateToneCase{"mixed_120_b", ChartFamily::mixed, 120, 47.7}, LateToneCase{"stripes_60", ChartFamily::stripes, 60, 30.45},
                      LateToneCase{"isobars_90", ChartFamily::isobars, 90, 25.5}),
    NamedByPrintTo());

// No picture is a stop tone, hatched or striped as finely as it may be.
struct PictureCase {
    std::string name;
    ChartFamily family;
    uint16_t lpm;
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class PictureWithoutStopTone : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureWithoutStopTone, EndsByNoStopTone) {
    const PictureCase& c = GetParam();
    const int lines = static_cast<int>(20 / line_seconds(c.lpm));
    demo::Transmission t = transmission(3, c.family, c.lpm, lines, 0);
    t.after = {{DemoPart::zeros, 6}};
    std::vector<float> audio = recording_of(t);
    add_noise(audio, RATE_HZ, 30, 17);
    const std::vector<ChartFound> charts = charts_heard(audio, RATE_HZ, c.lpm);
    ASSERT_FALSE(charts.empty());
    for (const ChartFound& chart : charts) {
        EXPECT_NE(chart.end_reason, ChartEnd::stop_tone) << "at " << seconds_of(chart.end) << " s";
    }
}

std::vector<PictureCase> picture_cases() {
    std::vector<PictureCase> cases;
    for (const ChartFamily family : chart_families()) {
        for (const uint16_t lpm : {uint16_t{60}, uint16_t{120}, uint16_t{240}}) {
            cases.push_back({test_name_of(std::string(family_name(family)) + "_" + std::to_string(lpm)), family, lpm});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, PictureWithoutStopTone, ::testing::ValuesIn(picture_cases()), NamedByPrintTo());

// The charts the finder gives, each with how far the signal had been read
// when it gave it, read half a second at a time as from a sound card.
struct Given {
    ChartFound chart;
    double read_seconds;
};

std::vector<Given> charts_as_read(std::span<const float> audio) {
    constexpr double READ_SECONDS = 0.5;
    DetectorState detector = make_detector(RATE_HZ, 0, Detector::decoder);
    EdgeLog log;
    ChartSearch search = make_chart_search(std::nullopt, 0);
    std::vector<Ticks> edges;
    std::vector<Given> given;
    const auto block = static_cast<size_t>(READ_SECONDS * RATE_HZ);
    for (size_t first = 0; first < audio.size(); first += block) {
        const size_t count = std::min(block, audio.size() - first);
        edges.clear();
        find_edges(detector, audio.subspan(first, count), edges);
        log_edges(log, edges);
        const Ticks reach = tick_of_sample(first + count, RATE_HZ);
        while (const std::optional<ChartFound> chart = next_chart(search, log, reach)) {
            given.push_back({*chart, seconds_of(static_cast<double>(reach))});
        }
        drop_edges_before(log, static_cast<Ticks>(search_keeps_from(search)));
    }
    return given;
}

// A chart with no stop tone through a clear channel, then noise, squelch
// zeros or a faint hiss: it ends where its signal did, and is given out
// within 5 s of that. A fade of up to 3 s before its end, into noise or
// the squelch's zeros, does not end it.
struct GoneCase {
    const char* name;
    uint16_t lpm;
    DemoPart after;
    double after_snr_db;    // the noise after, as an SNR in 3 kHz against the signal
    double fade_seconds;    // a fade mid-picture, 0 for none
    bool squelched;         // the fade is zeros, not noise
};

void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

class SignalGone : public ::testing::TestWithParam<GoneCase> {};

constexpr double GIVEN_WITHIN_SECONDS = 5;

TEST_P(SignalGone, EndsTheChartSoonAfter) {
    const GoneCase& c = GetParam();
    const int lines = static_cast<int>(40 / line_seconds(c.lpm));
    demo::Transmission t = transmission(5, ChartFamily::mixed, c.lpm, lines, 0);
    t.after = {{c.after, 30, c.after_snr_db}};
    const std::vector<float> sent = recording_of(t);
    const double signal_end = picture_end_seconds(c.lpm, lines);
    const auto end_sample = static_cast<std::ptrdiff_t>(signal_end * RATE_HZ);
    std::vector<float> audio(sent.begin(), sent.begin() + end_sample);
    const double fade_from = TONE_SECONDS + PHASING_SECONDS + 25;
    const Span fade_span{fade_from, fade_from + c.fade_seconds};
    if (c.fade_seconds > 0 && !c.squelched) {
        fade(audio, RATE_HZ, fade_span);
    }
    add_noise(audio, RATE_HZ, 25, 23);
    if (c.fade_seconds > 0 && c.squelched) {
        fade(audio, RATE_HZ, fade_span, 0.0);
    }
    audio.insert(audio.end(), sent.begin() + end_sample, sent.end());
    const std::vector<Given> given = charts_as_read(audio);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].chart.end_reason, ChartEnd::signal_lost);
    EXPECT_NEAR(seconds_of(given[0].chart.end), signal_end, line_seconds(c.lpm));
    EXPECT_NEAR(lines_of(given[0].chart), lines, 2);
    EXPECT_LE(given[0].read_seconds - signal_end, GIVEN_WITHIN_SECONDS);
}

INSTANTIATE_TEST_SUITE_P(
    NoStopTone, SignalGone,
    ::testing::Values(GoneCase{"noise_at_60", 60, DemoPart::noise, 0, 0, false},
                      GoneCase{"noise_at_240", 240, DemoPart::noise, 0, 0, false},
                      GoneCase{"zeros_at_120", 120, DemoPart::zeros, 0, 0, false},
                      GoneCase{"faint_hiss_at_90", 90, DemoPart::noise, 40, 0, false},
                      GoneCase{"noise_after_a_fade_of_3_s_at_60", 60, DemoPart::noise, 0, 3, false},
                      GoneCase{"zeros_after_a_squelch_of_3_s_at_120", 120, DemoPart::zeros, 0, 3, true},
                      GoneCase{"noise_after_a_fade_of_1_5_s_at_240", 240, DemoPart::noise, 0, 1.5, false},
                      GoneCase{"noise_after_a_squelch_of_2_s_at_90", 90, DemoPart::noise, 0, 2, true}),
    NamedByPrintTo());

}  // namespace
