// What the decoder holds of a phase that never ends: an endless start tone,
// phasing, picture, noise or silence keeps the edge log within what its
// longest allowed length needs; and a chart that comes after a lead-in too
// long for any chart is still found, timed by the last of its phasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "analysis/chart_search.hpp"
#include "analysis/chart_timing.hpp"
#include "analysis/edge_log.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/case_names.hpp"
#include "support/chart_set.hpp"
#include "support/endless_phase.hpp"

namespace {

using namespace decode;

constexpr uint32_t RATE_HZ = 7000;
constexpr double MINUTE = 60;
// The signal read at a time, as the decoder reads it, and what the log may
// hold beyond a phase's longest: that read and a few lines either side.
constexpr double READ_SECONDS = 10;
constexpr double HELD_SLACK_SECONDS = READ_SECONDS + 10;

struct ChartTimed {
    ChartFound chart;
    std::optional<ChartLines> lines;  // when asked for: timing an hour's chart takes seconds
};

struct Listened {
    double held_max_seconds = 0;  // the most the edge log held, from its first edge to the reach
    std::vector<ChartTimed> charts;
};

// The recording's first `seconds` through the decoder's detector and chart
// search, a read at a time; after each, the log forgets what the search no longer needs.
Listened listen(const demo::Transmission& transmission, double seconds, bool timed) {
    demo::DemoTransmitter transmitter(transmission);
    DetectorState detector = make_detector(RATE_HZ, 0, Detector::decoder);
    EdgeLog log;
    ChartSearch search = make_chart_search(std::nullopt, 0);
    std::vector<float> block(static_cast<size_t>(READ_SECONDS * RATE_HZ));
    std::vector<Ticks> edges;
    Listened heard;
    const auto samples = static_cast<uint64_t>(seconds * RATE_HZ);
    for (uint64_t first = 0; first < samples; first += block.size()) {
        transmitter.render(first, block);
        edges.clear();
        find_edges(detector, block, edges);
        log_edges(log, edges);
        const Ticks reach = tick_of_sample(first + block.size(), RATE_HZ);
        while (const std::optional<ChartFound> chart = next_chart(search, log, reach)) {
            heard.charts.push_back({*chart, timed ? std::optional(time_chart(log, *chart, std::nullopt)) : std::nullopt});
        }
        drop_edges_before(log, static_cast<Ticks>(search_keeps_from(search)));
        if (log.end > log.first) {
            heard.held_max_seconds = std::max(
                heard.held_max_seconds, static_cast<double>(reach - edge_time(log, log.first)) / PIT_CLOCK);
        }
    }
    return heard;
}

struct PhaseCase {
    const char* name;
    EndlessPhase phase;
    double seconds;       // listened to, several times the phase's longest
    double longest_seconds;  // that a chart's phase may last
};

void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.name; }

class EndlessPhaseHeld : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(EndlessPhaseHeld, TheEdgeLogHoldsNoMoreThanThePhasesLongest) {
    const PhaseCase& c = GetParam();
    demo::Transmission t = endless_phase(c.phase, c.seconds);
    t.sample_rate_hz = RATE_HZ;
    const Listened heard = listen(t, c.seconds, false);
    EXPECT_LE(heard.held_max_seconds, c.longest_seconds + HELD_SLACK_SECONDS);
}

INSTANTIATE_TEST_SUITE_P(
    ForLong, EndlessPhaseHeld,
    ::testing::Values(PhaseCase{"start_tone", EndlessPhase::start_tone, 30 * MINUTE, START_TONE_SECONDS_MAX},
                      PhaseCase{"phasing", EndlessPhase::phasing, 30 * MINUTE, PHASING_SECONDS_MAX},
                      PhaseCase{"picture", EndlessPhase::picture, CHART_MINUTES_MAX * MINUTE + 5 * MINUTE,
                                CHART_MINUTES_MAX * MINUTE},
                      PhaseCase{"noise", EndlessPhase::noise, 15 * MINUTE, 0},
                      PhaseCase{"silence", EndlessPhase::silence, 30 * MINUTE, 0}),
    NamedByPrintTo());

struct LeadInCase {
    const char* name;
    double start_tone_seconds;
    double phasing_seconds;
};

void PrintTo(const LeadInCase& c, std::ostream* out) { *out << c.name; }

class AfterALongLeadIn : public ::testing::TestWithParam<LeadInCase> {};

constexpr int LEAD_IN_PICTURE_LINES = 100;

demo::Transmission lead_in_then_chart(double start_tone_seconds, double phasing_seconds) {
    demo::Transmission t;
    t.picture = chart_named("line_art", {640, LEAD_IN_PICTURE_LINES}).picture;
    t.ioc = demo::IOC_288;
    t.start_tone_seconds = start_tone_seconds;
    t.phasing_seconds = phasing_seconds;
    t.sample_rate_hz = RATE_HZ;
    t.after = {{demo::DemoPart::zeros, 20}};
    return t;
}

// The one chart found in the whole recording, and how far its first line
// starts after the one sent, in ticks.
struct LeadInHeard {
    Listened heard;
    double line_start_late = 0;
};

LeadInHeard listen_through(const demo::Transmission& t) {
    demo::DemoTransmitter transmitter(t);
    LeadInHeard result{listen(t, static_cast<double>(transmitter.recording_samples()) / RATE_HZ, true)};
    if (!result.heard.charts.empty() && result.heard.charts.front().lines) {
        result.line_start_late = result.heard.charts.front().lines->timing.first_line_start -
                                 transmitter.line_start_sample(0) * PIT_CLOCK / RATE_HZ;
    }
    return result;
}

// One chart, no more, at its own index, its lines started by the phasing's
// last pulses exactly where the same chart's are after an ordinary lead-in.
TEST_P(AfterALongLeadIn, TheChartIsFoundOnceAndTimedByTheLastOfItsPhasing) {
    const LeadInCase& c = GetParam();
    const LeadInHeard ordinary = listen_through(lead_in_then_chart(5, 30));
    ASSERT_EQ(ordinary.heard.charts.size(), 1u);
    const LeadInHeard heard = listen_through(lead_in_then_chart(c.start_tone_seconds, c.phasing_seconds));
    ASSERT_EQ(heard.heard.charts.size(), 1u);
    const ChartTimed& found = heard.heard.charts.front();
    ASSERT_TRUE(found.lines);
    EXPECT_EQ(found.chart.start_tone, StretchKind::start_tone_288);
    EXPECT_EQ(found.lines->line_start, LineStartSource::phasing);
    EXPECT_NEAR(heard.line_start_late, ordinary.line_start_late, found.lines->timing.line_ticks / 640 / 4);
    EXPECT_NEAR(found.lines->timing.lines, LEAD_IN_PICTURE_LINES, 1);
    EXPECT_LE(heard.heard.held_max_seconds,
              PHASING_SECONDS_MAX + LEAD_IN_PICTURE_LINES * found.lines->timing.line_ticks / PIT_CLOCK +
                  HELD_SLACK_SECONDS);
}

INSTANTIATE_TEST_SUITE_P(TenMinutes, AfterALongLeadIn,
                         ::testing::Values(LeadInCase{"of_start_tone", 10 * MINUTE, 30},
                                           LeadInCase{"of_phasing", 5, 10 * MINUTE},
                                           LeadInCase{"of_each", 10 * MINUTE, 10 * MINUTE}),
                         NamedByPrintTo());

}  // namespace
