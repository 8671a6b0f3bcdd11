#include "rx/reception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/frame.hpp"
#include "platform/private/key_events.hpp"
#include "platform/signal_source.hpp"
#include "rx/edge_timing.hpp"
#include "rx/gray_mapping.hpp"
#include "platform/test_chart.hpp"
#include "rx/received_chart.hpp"
#include "support/timed_test.hpp"

namespace {

constexpr Ticks MS = TIMER_HZ / 1000;
// The demo's phasing lines run from 5 s to 35 s; a synchronised start asked
// for at 31 s locks onto one of the last.
constexpr Ticks HOME_AT = 31000 * MS;
// The line length of the demo station at every speed, from the default clock.
constexpr int16_t STATION_LINE_ADJUST = -1860;
constexpr uint16_t DEMO_BLACK_EDGE = 795;  // 1500 Hz
constexpr uint16_t DEMO_WHITE_EDGE = 519;  // 2300 Hz
constexpr uint8_t OVERLAY = 5;

class Reception : public TimedTest {
protected:
    void SetUp() override {
        TimedTest::SetUp();
        ASSERT_TRUE(ring_allocate());
        black_edge = DEMO_BLACK_EDGE;
        white_edge = DEMO_WHITE_EDGE;
    }
    void TearDown() override {
        ring_release();
        TimedTest::TearDown();
    }
    // Press `name` at `at` and release it 20 ms later, as a script's `key` does.
    void press(Ticks at, const char* name) { hold(test_host, at, name, 20); }
    static void press(VirtualHost& on, Ticks at, const char* name) { hold(on, at, name, 20); }
    // Hold `name` from `at` for `ms`, with the typematic repeats of a PC.
    static void hold(VirtualHost& on, Ticks at, const char* name, int ms) {
        const PcKey key = *pc_key_named(name);
        on.at(at, [key] { key_make(key); });
        for (int repeat = 500; repeat < ms; repeat += 100) {
            on.at(at + static_cast<Ticks>(repeat) * MS, [key] { key_make(key); });
        }
        on.at(at + static_cast<Ticks>(ms) * MS, [key] { key_break(key); });
    }
    void receive_demo(uint16_t speed, std::optional<double> snr_db = std::nullopt) {
        lpm = speed;
        set_signal_source(make_demo_source(DemoSettings{speed, snr_db, 0}));
        receive_image();
    }
    static int pixel(int x, int y) { return frame().pixels[y][x]; }
};

TEST(GrayMapping, PeriodsToLevels) {
    struct Case {
        uint16_t black, white, period;
        uint8_t gray;
    };
    const Case cases[] = {
        {920, 628, 920, 15}, {920, 628, 2000, 15}, {920, 628, 628, 0}, {920, 628, 300, 0},
        {920, 628, 760, 9},
        // Edges 91 Hz apart: a step of 5 Hz, and the white edge itself is past level 15.
        {1191, 1100, 1100, 0},
        // Edges less than 15 Hz apart would divide by zero.
        {1000, 999, 1000, 15}, {1000, 1000, 1000, 15}, {0, 0, 0, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gray_of_period(make_gray_mapping(c.black, c.white), c.period), c.gray)
            << c.black << "/" << c.white << " period " << c.period;
    }
    EXPECT_EQ(make_gray_mapping(920, 628).gray_step, 40);
    EXPECT_EQ(make_gray_mapping(1191, 1100).gray_step, 5);
}

// With page wrapping off the page ends by itself after the lower line of row
// 479: the whole screen is the picture and the ring holds it.
TEST_F(Reception, DemoChartAtEverySpeedAndNoise) {
    struct Case {
        uint16_t lpm;
        std::optional<double> snr_db;
        double least_exact_share;
        double least_psnr_db;
    };
    const Case cases[] = {
        {60, std::nullopt, 0.9, 19}, {120, std::nullopt, 0.9, 21}, {240, std::nullopt, 0.88, 20},
        {60, 20.0, 0.55, 18},        {120, 20.0, 0.55, 19},        {240, 20.0, 0.55, 19},
        {60, 10.0, 0.48, 15},        {120, 10.0, 0.48, 16},        {240, 10.0, 0.48, 16},
    };
    for (const Case& c : cases) {
        // Each case on a fresh clock, so that the demo's transmission starts at 0 again.
        ring_release();
        reset_program_state();
        ASSERT_TRUE(ring_allocate());
        VirtualHost own_host;
        set_host(&own_host);
        black_edge = DEMO_BLACK_EDGE;
        white_edge = DEMO_WHITE_EDGE;
        image_adjust = STATION_LINE_ADJUST;
        press(own_host, HOME_AT, "Home");
        receive_demo(c.lpm, c.snr_db);
        set_host(&test_host);
        const std::string what = std::to_string(c.lpm) + " lpm, " +
                                 (c.snr_db ? std::to_string(static_cast<int>(*c.snr_db)) + " dB" : "clean");
        EXPECT_EQ(row, 0) << what;
        const ChartFigures f = measure_chart(ring_lines(), perfect_chart(c.lpm, DEMO_BLACK_EDGE, DEMO_WHITE_EDGE));
        std::printf("%s: offset %d lines %d columns, exact %.1f %%, PSNR %.1f dB, wedge", what.c_str(), f.line_offset,
                    f.column_offset, 100 * f.exact_share, f.psnr_db);
        for (int level : f.wedge) {
            std::printf(" %d", level);
        }
        std::printf("\n");
        EXPECT_GE(f.exact_share, c.least_exact_share) << what;
        EXPECT_GE(f.psnr_db, c.least_psnr_db) << what;
        if (!c.snr_db) {
            EXPECT_EQ(f.wedge, f.wedge_expected) << what;
        }
        // Under noise every step still stands within a level of its own, darkest first.
        for (int s = 0; s < WEDGE_STEPS; ++s) {
            EXPECT_LE(std::abs(f.wedge[s] - f.wedge_expected[s]), 1) << what << ", step " << s;
            EXPECT_TRUE(s == 0 || f.wedge[s] <= f.wedge[s - 1]) << what << ", step " << s;
        }
    }
}

}  // namespace
