// Quiet air passed over: a search that skips the noise finds the very charts
// that a search that looks at every line of it finds, whatever comes after
// the noise (a start tone, a phasing, a picture already under way), and noise
// alone is skipped up to the last few seconds read.
#include "analysis/quiet_air.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "analysis/chart_search.hpp"
#include "analysis/edge_log.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/case_names.hpp"
#include "support/chart_set.hpp"

namespace {

using namespace decode;

constexpr uint32_t RATE_HZ = 8000;
constexpr double READ_SECONDS = 10;

struct Heard {
    std::vector<ChartFound> charts;
};

// The recording through the decoder's detector and search, a read at a time,
// with or without quiet air passed over.
Heard listen(const demo::Transmission& transmission, bool pass_over) {
    demo::DemoTransmitter transmitter(transmission);
    DetectorState detector = make_detector(RATE_HZ, 0, Detector::decoder);
    EdgeLog log;
    ChartSearch search = make_chart_search(std::nullopt, 0);
    std::vector<float> block(static_cast<size_t>(READ_SECONDS * RATE_HZ));
    std::vector<Ticks> edges;
    Heard heard;
    for (uint64_t first = 0; first < transmitter.recording_samples(); first += block.size()) {
        transmitter.render(first, block);
        edges.clear();
        find_edges(detector, block, edges);
        log_edges(log, edges);
        const Ticks reach = tick_of_sample(first + block.size(), RATE_HZ);
        for (;;) {
            const Ticks until = pass_over ? pass_over_quiet_air(search, log, reach) : reach;
            const std::optional<ChartFound> chart = next_chart(search, log, until);
            if (!chart) {
                break;
            }
            heard.charts.push_back(*chart);
        }
        drop_edges_before(log, static_cast<Ticks>(search_keeps_from(search)));
    }
    return heard;
}

void expect_same(const ChartFound& a, const ChartFound& b) {
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.start_tone, b.start_tone);
    EXPECT_EQ(a.pulse_centres, b.pulse_centres);
    EXPECT_EQ(a.picture_from, b.picture_from);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.end_reason, b.end_reason);
    EXPECT_EQ(a.under_way, b.under_way);
    EXPECT_EQ(a.lpm, b.lpm);
}

struct AirCase {
    const char* name;
    uint16_t lpm;
    std::optional<double> snr_db;
    demo::Moment begin;        // where the transmission is tuned in
    double noise_before_seconds;
    uint64_t seed;
};

void PrintTo(const AirCase& c, std::ostream* out) { *out << c.name; }

class AfterQuietAir : public ::testing::TestWithParam<AirCase> {};

TEST_P(AfterQuietAir, TheSameChartsAreFound) {
    const AirCase& c = GetParam();
    demo::Transmission t;
    t.picture = chart_named("line_art", {640, 60}).picture;
    t.lpm = c.lpm;
    t.snr_db = c.snr_db;
    t.sample_rate_hz = RATE_HZ;
    t.noise_seed = c.seed;
    t.begin = c.begin;
    t.phasing_seconds = 12;
    t.before = {{demo::DemoPart::noise, c.noise_before_seconds, 3.0}};
    t.after = {{demo::DemoPart::noise, 37.3, 3.0}, {demo::DemoPart::zeros, 12}};
    const Heard looked = listen(t, false);
    const Heard skipped = listen(t, true);
    ASSERT_FALSE(looked.charts.empty());
    ASSERT_EQ(skipped.charts.size(), looked.charts.size());
    for (size_t i = 0; i < looked.charts.size(); ++i) {
        expect_same(skipped.charts[i], looked.charts[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Charts, AfterQuietAir,
    ::testing::Values(AirCase{"start_tone_120_clean", 120, std::nullopt, {}, 61.7, 1},
                      AirCase{"start_tone_60_10dB", 60, 10.0, {}, 33.1, 2},
                      AirCase{"phasing_240_20dB", 240, 20.0, {demo::DemoPart::phasing, 3.3}, 47.9, 3},
                      AirCase{"phasing_90_10dB", 90, 10.0, {demo::DemoPart::phasing, 1.0}, 29.0, 4},
                      AirCase{"picture_under_way_180_20dB", 180, 20.0, {demo::DemoPart::chart, 7.7}, 52.5, 5},
                      AirCase{"picture_under_way_120_6dB", 120, 6.0, {demo::DemoPart::chart, 3.1}, 40.2, 6}),
    NamedByPrintTo());

// Two minutes of noise: every finder is moved on to within a few seconds of
// the latest signal, each still on its own grid of lines.
TEST(QuietAir, NoiseAloneIsPassedOver) {
    demo::Transmission t;
    t.sample_rate_hz = RATE_HZ;
    t.before = {{demo::DemoPart::noise, 120, 3.0}};
    demo::DemoTransmitter transmitter(t);
    std::vector<float> samples(static_cast<size_t>(120 * RATE_HZ));
    transmitter.render(0, samples);
    DetectorState detector = make_detector(RATE_HZ, 0, Detector::decoder);
    std::vector<Ticks> edges;
    find_edges(detector, samples, edges);
    EdgeLog log;
    log_edges(log, edges);
    const Ticks reach = tick_of_sample(samples.size(), RATE_HZ);
    ChartSearch search = make_chart_search(std::nullopt, 0);
    const Ticks until = pass_over_quiet_air(search, log, reach);
    constexpr double NEAR_SECONDS = 12;
    for (const ChartFinder& f : search.finders) {
        const double at = static_cast<double>(f.next_stretch) * f.line_ticks;
        EXPECT_GT(at, static_cast<double>(reach) - NEAR_SECONDS * PIT_CLOCK);
        EXPECT_LE(at, static_cast<double>(reach));
        // Whole skips of two seconds: every speed's lines stay where they fell.
        EXPECT_EQ(f.next_stretch % static_cast<uint64_t>(std::lround(2 * PIT_CLOCK / f.line_ticks)), 0u);
    }
    EXPECT_LE(until, reach);
    EXPECT_GT(static_cast<double>(until), static_cast<double>(reach) - NEAR_SECONDS * PIT_CLOCK);
    EXPECT_FALSE(next_chart(search, log, until));
}

// The share of the band: a steady tone in it holds all of it, silence none.
TEST(QuietAir, ASteadyToneIsInTheBandAndSilenceIsNot) {
    EdgeLog log;
    std::vector<Ticks> edges;
    for (Ticks t = 1000; t < 2 * PIT_CLOCK; t += 300) {  // 1989 Hz
        edges.push_back(t);
    }
    log_edges(log, edges);
    EXPECT_NEAR(fax_band_share(log, 10000, PIT_CLOCK), 1.0, 1e-3);
    EXPECT_EQ(quiet_air_until(log, 10000, PIT_CLOCK), 10000);
    EXPECT_EQ(fax_band_share(EdgeLog{}, 0, PIT_CLOCK), 0.0);
}

}  // namespace
