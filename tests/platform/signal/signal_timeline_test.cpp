#include "platform/signal/signal_timeline.hpp"

#include <gtest/gtest.h>


#include "core/state.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/speaker.hpp"
#include "rx/edge_timing.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"
#include "support/timed_test.hpp"

namespace {

using Timeline = TimedTest;

constexpr Ticks SECOND = PIT_CLOCK;

// A recording of a 1900 Hz tone.
std::string write_tone(const std::filesystem::path& dir, int seconds) {
    const std::string path = (dir / "tone.wav").string();
    write_wav(path, 8000, fm_tone(8000, seconds, [](size_t) { return 1900.0; }));
    return path;
}

TEST_F(Timeline, NoTickIsMergedWhenTheForegroundWasBusy) {
    set_signal_source(make_silent_source());
    rx_timing_start();
    const Ticks start = test_host.now();
    delay(50);  // the foreground is away for 50 ms
    int ticks = 0;
    while (test_host.now() < start + ticks_from_ms(50) || ticks * Ticks{pixel_divisor} < ticks_from_ms(50)) {
        timeline_wait_tick();
        if (tick_flag) {
            tick_flag = 0;
            ++ticks;
        }
    }
    rx_timing_stop();
    EXPECT_EQ(ticks, static_cast<int>(ticks_from_ms(50) / pixel_divisor) + 1);
}

// Ticks that one second of the host's clock brings at a replay speed.
int ticks_in_a_host_second(double speed) {
    set_replay_speed(speed);
    set_signal_source(make_silent_source());
    rx_timing_start();
    const Ticks start = host().now();
    int ticks = 0;
    while (host().now() < start + SECOND && ticks < 100000) {
        timeline_wait_tick();
        ticks += tick_flag;
        tick_flag = 0;
    }
    rx_timing_stop();
    return ticks;
}

TEST_F(Timeline, ReplaySpeedScalesTheSignalAgainstTheHostClock) {
    // 120 lines a minute: 1280 pixel ticks a second, and the one that ends it.
    EXPECT_NEAR(ticks_in_a_host_second(1.0), 1280, 1);
    EXPECT_NEAR(ticks_in_a_host_second(4.0), 4 * 1280, 1);
    EXPECT_EQ(ticks_in_a_host_second(0.0), 100000) << "unpaced: ticks come without the host clock moving";
    set_replay_speed(1.0);
}

TEST_F(Timeline, ASignalClockBeyondTheEndOfTimeRunsFlatOutInsteadOfFreezing) {
    // After 16 s of the host's clock this speed puts the signal past 2^64 ticks.
    set_replay_speed(1e12);
    set_signal_source(make_silent_source());
    rx_timing_start();
    test_host.sleep_until(test_host.now() + 20 * SECOND);
    int ticks = 0;
    for (int i = 0; i < 10; ++i) {
        timeline_wait_tick();
        ticks += tick_flag;
        tick_flag = 0;
    }
    rx_timing_stop();
    set_replay_speed(1.0);
    EXPECT_EQ(ticks, 10);
}

// A sound card as the program sees it: silence captured in buffers of 20 ms
// that reach the program 5 ms after their last sample, on the host's clock.
class BufferedCapture : public SignalSource {
public:
    static constexpr Ticks BUFFER = ticks_from_ms(20);
    static constexpr Ticks DELAY = ticks_from_ms(5);

    void set_running(bool, Ticks) override {}
    void edges_until(Ticks, std::vector<Ticks>&) override {}
    Ticks available_until() override {
        const Ticks now = host().now();
        return now < DELAY ? 0 : (now - DELAY) / BUFFER * BUFFER;
    }
    bool live() const override { return true; }
    Ticks ready_at(Ticks until) override {
        return until <= available_until() ? 0 : (until + BUFFER - 1) / BUFFER * BUFFER + DELAY;
    }
    std::optional<Ticks> signal_end_after(Ticks) override { return std::nullopt; }
};

// Each call that finds no tick must let time pass: a wait that returned at once
// while the capture lags would spin a core. Gives the calls a second of ticks took.
template <typename Wait>
int calls_for_a_second_of_live_ticks(Wait wait, int& ticks) {
    set_signal_source(std::make_unique<BufferedCapture>());
    rx_timing_start();
    const Ticks start = host().now();
    int calls = 0;
    ticks = 0;
    while (host().now() < start + SECOND && calls < 1000000) {
        wait();
        ++calls;
        ticks += tick_flag;
        tick_flag = 0;
    }
    rx_timing_stop();
    return calls;
}

TEST_F(Timeline, WaitsForALiveTickSleepUntilTheCaptureHoldsIt) {
    struct Case {
        const char* name;
        void (*wait)();
    };
    const Case cases[] = {{"wait for the tick", timeline_wait_tick},
                          {"port read", [] { keyboard_port(); }}};
    for (const Case& c : cases) {
        int ticks = 0;
        const int calls = calls_for_a_second_of_live_ticks(c.wait, ticks);
        EXPECT_NEAR(ticks, 1280, 70) << c.name << ": every tick the capture holds runs, a buffer late at most";
        // One call a tick, and one more for each buffer waited for.
        EXPECT_LE(calls, ticks + 2 * static_cast<int>(SECOND / BufferedCapture::BUFFER)) << c.name;
    }
}

TEST_F(Timeline, APortReadWhileATickWaitsLetsLessTimePassAsTheReplaySpeedsUp) {
    struct Case {
        double speed;
        Ticks waited;
    };
    // A port read lets a ten-thousandth of a second pass at the speed of the signal.
    constexpr Case cases[] = {{1.0, 119}, {0.5, 119}, {4.0, 29}, {1000.0, 0}, {0.0, 0}};
    for (const Case& c : cases) {
        set_replay_speed(c.speed);
        set_signal_source(make_silent_source());
        rx_timing_start();
        while (tick_flag == 0) {
            timeline_wait_tick();
        }
        const Ticks before = host().now();
        keyboard_port();
        EXPECT_EQ(host().now() - before, c.waited) << "speed " << c.speed;
        rx_timing_stop();
        tick_flag = 0;
    }
    set_replay_speed(1.0);
}

TEST_F(Timeline, WaitEndOfTheDemoIsTheEndOfItsTransmission) {
    std::string error;
    set_signal_source(open_signal_source("demo", error));
    // 5 s start tone, 30 s phasing, 960 lines at 120 a minute, 5 s stop tone, 10 s black.
    const Ticks end = 530 * SECOND;
    test_host.sleep_until(SECOND);
    EXPECT_EQ(signal_end_since(SECOND), std::nullopt);
    test_host.sleep_until(end + 1);
    ASSERT_TRUE(signal_end_since(SECOND).has_value());
    EXPECT_NEAR(static_cast<double>(*signal_end_since(SECOND)), static_cast<double>(end), PIT_CLOCK / 100.0);
}

TEST_F(Timeline, WaitEndOfARecordingFollowsItsPlayAndItsStop) {
    TempDrive dir;
    std::string error;
    set_signal_source(open_signal_source("file:" + write_tone(dir.dir(), 3), error));
    ASSERT_NE(signal_source(), nullptr) << error;
    EXPECT_EQ(signal_end_since(0), 0u) << "nobody listens: nothing is to come";

    test_host.sleep_until(SECOND);
    rx_timing_start();
    EXPECT_EQ(signal_end_since(SECOND), std::nullopt);
    while (test_host.now() < 2 * SECOND) {
        tick_flag = 0;
        timeline_wait_tick();
    }
    rx_timing_stop();
    ASSERT_TRUE(signal_end_since(SECOND).has_value()) << "the program stopped listening";
    EXPECT_NEAR(static_cast<double>(*signal_end_since(SECOND)), static_cast<double>(2 * SECOND), 1000.0);

    test_host.sleep_until(10 * SECOND);
    rx_timing_start();
    while (!signal_end_since(10 * SECOND)) {
        tick_flag = 0;
        timeline_wait_tick();
    }
    // One second played before the pause, two after it.
    EXPECT_NEAR(static_cast<double>(*signal_end_since(10 * SECOND)), static_cast<double>(12 * SECOND),
                PIT_CLOCK / 1000.0);
    EXPECT_NE(last_period, 0);
    EXPECT_NEAR(last_period, PIT_CLOCK / 1900.0, 1.0);
    rx_timing_stop();
}

}  // namespace

namespace {

int ticks_run = 0;
void counted_tick() {
    ++ticks_run;
    tick_handler();
}
bool tick_untaken() { return tick_flag != 0; }

enum class Between { nothing, key_test, two_port_reads, a_millisecond };

void call_between_pixels(Between what) {
    switch (what) {
        case Between::nothing: break;
        case Between::key_test: key_waiting(); break;
        case Between::two_port_reads:
            keyboard_port();
            keyboard_port();
            break;
        case Between::a_millisecond: delay(1); break;
    }
}

// A foreground as the receive loop is: a pixel for every tick it finds, the
// line-end handshake after 640, and something else between its looks. Gives
// the ticks that ran from the start of each pair of lines to the next, the
// first pair (which began with the timing) left out.
std::vector<int> ticks_per_row_pair(Between what, int busy_ms, int row_pairs) {
    std::vector<int> per_pair;
    int pixels = 0;
    int pair_start = ticks_run;
    while (static_cast<int>(per_pair.size()) <= row_pairs) {
        if (pixels % 1280 == 0 && busy_ms > 0) {
            delay(static_cast<unsigned>(busy_ms));  // away, as a redraw or a file write would be
        }
        call_between_pixels(what);
        if (tick_flag == 0) {
            timeline_wait_tick();
            continue;
        }
        tick_flag = 0;
        if (++pixels % 640 == 0) {
            line_end_handshake();
            if (pixels % 1280 == 0) {
                per_pair.push_back(ticks_run - pair_start);
                pair_start = ticks_run;
            }
        }
    }
    per_pair.erase(per_pair.begin());
    return per_pair;
}

}  // namespace

TEST_F(Timeline, EveryTickIsOnePixelWhateverTheForegroundCallsBetween) {
    struct Case {
        Between what;
        int busy_ms;
    };
    const Case cases[] = {
        {Between::nothing, 0},        {Between::key_test, 0},         {Between::two_port_reads, 0},
        {Between::a_millisecond, 0},  {Between::nothing, 50},         {Between::key_test, 50},
        {Between::two_port_reads, 50}, {Between::a_millisecond, 50},
    };
    for (uint16_t speed : {uint16_t{60}, uint16_t{120}, uint16_t{240}}) {
        for (const Case& c : cases) {
            lpm = speed;
            compute_divisors();
            store_divisor_bytes();
            set_signal_source(make_silent_source());
            timeline_start(edge_handler, counted_tick, tick_untaken, pixel_divisor);
            // 1280 pixels and the two ticks that load the line-end periods.
            for (int ticks : ticks_per_row_pair(c.what, c.busy_ms, 3)) {
                EXPECT_EQ(ticks, 1282) << speed << " lpm, call " << static_cast<int>(c.what) << ", busy "
                                       << c.busy_ms << " ms";
            }
            timeline_stop();
            tick_flag = 0;
        }
    }
}
