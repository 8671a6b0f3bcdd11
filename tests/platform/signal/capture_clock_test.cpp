// When a sound card's samples were taken, from nothing but when its buffers
// came: buffers late by the scheduler, a card whose clock runs off the host's,
// a stall that the capture catches up on, samples lost in an overrun, and a
// stream that comes faster than the air.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/signal/private/capture_clock.hpp"

namespace {

constexpr uint32_t RATE_HZ = 48000;
constexpr uint64_t BUFFER_SAMPLES = 1024;
constexpr double FIRST_TAKEN_S = 2.0;
constexpr double CAPTURE_SECONDS = 600;

struct CaptureCase {
    std::string name;
    double card_ppm = 0;         // the card's sample clock this much fast of the host's
    double late_mean_ms = 0;     // a buffer comes this late on average, never early
    double stall_at_s = -1;      // the capture thread is held up here for stall_ms ...
    double stall_ms = 0;         // ... and then delivers what waited all at once
    double lost_at_s = -1;       // an overrun here loses this many seconds of samples
    double lost_s = 0;
};

// When the sample that the capture counts as `sample` was taken, in seconds:
// the card's clock, and after an overrun the time its lost samples took.
double truth_s(const CaptureCase& c, double sample) {
    double at = FIRST_TAKEN_S + sample / (RATE_HZ * (1 + c.card_ppm * 1e-6));
    if (c.lost_at_s >= 0 && at >= FIRST_TAKEN_S + c.lost_at_s) {
        at += c.lost_s;
    }
    return at;
}

Ticks ticks_at(double seconds) { return static_cast<Ticks>(seconds * PIT_CLOCK); }

CaptureClock captured(const CaptureCase& c, uint32_t seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<double> late_s(c.late_mean_ms > 0 ? 1000 / c.late_mean_ms : 1e9);
    CaptureClock clock = make_capture_clock(RATE_HZ);
    for (uint64_t count = BUFFER_SAMPLES; truth_s(c, static_cast<double>(count)) < CAPTURE_SECONDS;
         count += BUFFER_SAMPLES) {
        const double taken = truth_s(c, static_cast<double>(count - 1));
        double came = taken + late_s(random);
        const double stall_from = FIRST_TAKEN_S + c.stall_at_s;
        if (c.stall_at_s >= 0 && taken >= stall_from && taken < stall_from + c.stall_ms / 1000) {
            came = stall_from + c.stall_ms / 1000;
        }
        note_buffer(clock, count, ticks_at(came));
    }
    return clock;
}

class CaptureClockTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureClockTest, EverySampleIsPlacedWhereItWasTaken) {
    const CaptureCase& c = GetParam();
    // A buffer's last sample is taken as it is handed on: a late buffer's
    // lateness is all that can blur the line.
    const double allowed_s = 0.002 + c.late_mean_ms / 1000;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        const CaptureClock clock = captured(c, seed);
        for (const double seconds : {0.0, 0.5, 5.0, 59.0, 61.0, 300.0, 300.1, 301.0, 590.0}) {
            const double sample = seconds * RATE_HZ * (1 + c.card_ppm * 1e-6);
            const double got_s = sample_taken_at(clock, sample) / PIT_CLOCK;
            const double lost = c.lost_at_s >= 0 && seconds >= c.lost_at_s ? c.lost_s : 0;
            if (lost > 0 && seconds - c.lost_at_s < 1) {
                continue;  // the capture cannot know at once that samples were lost
            }
            EXPECT_NEAR(got_s, truth_s(c, sample), allowed_s) << "seed " << seed << ", sample at " << seconds << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureClockTest,
    ::testing::Values(CaptureCase{"on_time"}, CaptureCase{"late_by_the_scheduler", 0, 3},
                      CaptureCase{"card_fast", 300, 1}, CaptureCase{"card_slow", -300, 1},
                      CaptureCase{"stalled_and_caught_up", 0, 1, 300, 300},
                      CaptureCase{"overrun_lost_samples", 0, 1, -1, 0, 60, 0.7},
                      CaptureCase{"overrun_on_a_fast_card", 200, 2, -1, 0, 300, 0.3}),
    [](const ::testing::TestParamInfo<CaptureCase>& param) { return param.param.name; });

}  // namespace

// A stream read from a file comes as fast as it is read: its arrivals tell
// nothing of the air, and it must not pass for a live one.
TEST(CaptureClock, OnlyALiveSignalKeepsPace) {
    struct Pace {
        const char* what;
        double samples_per_second;
        bool live;
    };
    for (const Pace& pace : {Pace{"live", RATE_HZ, true}, Pace{"live, the card 300 ppm slow", RATE_HZ * 0.9997, true},
                             Pace{"a file read fast", RATE_HZ * 40.0, false}, Pace{"too short to tell", 0, false}}) {
        CaptureClock clock = make_capture_clock(RATE_HZ);
        const double seconds = pace.samples_per_second > 0 ? 60.0 * RATE_HZ / pace.samples_per_second : 5.0;
        const double rate = pace.samples_per_second > 0 ? pace.samples_per_second : RATE_HZ;
        for (uint64_t count = BUFFER_SAMPLES; static_cast<double>(count) / rate < seconds; count += BUFFER_SAMPLES) {
            note_buffer(clock, count, ticks_at(FIRST_TAKEN_S + static_cast<double>(count) / rate));
        }
        EXPECT_EQ(keeps_pace(clock), pace.live) << pace.what;
    }
}
