// Names and times of charts, and the progress lines of a batch, as text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/fax_standard.hpp"
#include "decode/batch_progress.hpp"
#include "decode/chart_naming.hpp"

namespace {

using namespace decode;

constexpr double SECOND = PIT_CLOCK;

TEST(ChartNaming, ARecordingsChartsAreNamedAfterItAndTimedInIt) {
    const AirClock clock = air_clock("file:/archive/2025-10-25/gya 4610.wav", 1000);
    EXPECT_EQ(chart_name(clock, 1000 + 83 * SECOND, 1), "gya 4610.png");
    EXPECT_EQ(chart_name(clock, 1000 + 83 * SECOND, 2), "gya 4610-2.png");
    EXPECT_EQ(start_time_text(clock, 1000 + 83 * SECOND), "+0:01:23");
    EXPECT_EQ(stop_time_text(clock, 1000 + (3 * 3600 + 62) * SECOND), "+3:01:02");
}

TEST(ChartNaming, ALiveSourcesChartsAreNamedAndTimedInUtc) {
    AirClock clock = air_clock("audio", 0);
    clock.wall_origin = std::chrono::sys_days{std::chrono::year{2025} / 10 / 25} + std::chrono::hours{23} +
                        std::chrono::minutes{59} + std::chrono::seconds{30};
    EXPECT_EQ(chart_name(clock, 45 * SECOND, 1), "20251026-000015.png");
    EXPECT_EQ(chart_name(clock, 45 * SECOND, 2), "20251026-000015.png");
    EXPECT_EQ(start_time_text(clock, 0), "2025-10-25 23:59:30.0 UTC");
    EXPECT_EQ(stop_time_text(clock, 45 * SECOND), "00:00:15");
    // The sound card tells that its samples were on the air later than the timeline has them.
    clock.air_lag_ticks = 1.25 * SECOND;
    EXPECT_EQ(start_time_text(clock, 0), "2025-10-25 23:59:31.2 UTC");
    EXPECT_EQ(chart_name(clock, 45 * SECOND, 1), "20251026-000016.png");
}

TEST(ChartNaming, StandardInputIsNeverTimedAheadOfTheClock) {
    for (const char* source : {"file:-", "stdin"}) {
        const AirClock clock = air_clock(source, 0);
        EXPECT_FALSE(clock.recording) << source;
        // A pipe read faster than the air: an hour of signal in no time.
        const std::string an_hour_in = start_time_text(clock, 3600 * SECOND);
        const AirClock now = air_clock("audio", 0);
        EXPECT_LE(an_hour_in, start_time_text(now, SECOND)) << source;
    }
}

// A chart's name and its line are made a moment apart, maybe across a second.
TEST(ChartNaming, StandardInputsNameAndLineTellOneTime) {
    AirClock clock = air_clock("file:-", 0);
    clock.wall_origin = std::chrono::sys_days{std::chrono::year{2025} / 10 / 25} + std::chrono::hours{12};
    clock.now = clock.wall_origin + std::chrono::milliseconds{1999};
    EXPECT_EQ(chart_name(clock, 3600 * SECOND, 1), "20251025-120001.png");
    EXPECT_EQ(start_time_text(clock, 3600 * SECOND), "2025-10-25 12:00:01.9 UTC");
    const AirClock held = clock_held_now(air_clock("file:-", 0));
    ASSERT_TRUE(held.now);
    EXPECT_LE(*held.now, std::chrono::system_clock::now());
}

TEST(BatchProgress, OneLineARecordingWithTheTimeLeft) {
    struct ProgressCase {
        RecordingProgress progress;
        size_t columns;
        std::string line;
    };
    const ProgressCase cases[] = {
        // Names stand in one column, whether the time left is told or not yet.
        {{"a.wav", 0, 0}, 79, "   0%" + std::string(13, ' ') + "a.wav"},
        {{"a.wav", 0.005, 2}, 79, "   0%" + std::string(13, ' ') + "a.wav"},  // too early to tell the time
        {{"a.wav", 0.25, 30}, 79, "  25%  1:30 left  a.wav"},
        {{"a.wav", 0.999, 600}, 79, "  99%  0:01 left  a.wav"},
        {{"/archive/a-very-long-name.wav", 0.5, 10}, 30, "  50%  0:10 left  ...-name.wav"},
    };
    for (const ProgressCase& c : cases) {
        EXPECT_EQ(progress_line(c.progress, c.columns), c.line) << c.progress.name;
    }
}

TEST(BatchProgress, WhatADecoderSaysOfItsProgressIsReadBack) {
    EXPECT_DOUBLE_EQ(progress_said(progress_saying(0.4213)), 0.4213);
    for (const char* line : {"progress 1.5", "progress -0.1", "progress x", "chart 1: start +0:00:00", "progress"}) {
        EXPECT_LT(progress_said(line), 0) << line;
    }
}

}  // namespace
