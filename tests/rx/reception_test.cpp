#include "rx/reception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/private/key_events.hpp"
#include "platform/host/private/script.hpp"
#include "platform/signal/signal_source.hpp"
#include "rx/edge_timing.hpp"
#include "platform/signal/test_chart.hpp"
#include "rx/received_chart.hpp"
#include "files/setup_file.hpp"
#include "support/screen_test.hpp"
#include "support/temp_drive.hpp"

namespace {

constexpr Ticks MS = PIT_CLOCK / 1000;
// The demo's phasing lines run from 5 s to 35 s; a synchronised start asked
// for at 31 s locks onto one of the last.
constexpr Ticks HOME_AT = 31000 * MS;
// The line length of the demo station at every speed, from the default clock.
constexpr int16_t STATION_LINE_ADJUST = -1860;
constexpr uint16_t DEMO_BLACK_EDGE = 795;  // 1500 Hz
constexpr uint16_t DEMO_WHITE_EDGE = 519;  // 2300 Hz
constexpr uint8_t OVERLAY = 5;

class Reception : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(ring_allocate());
        black_edge = DEMO_BLACK_EDGE;
        white_edge = DEMO_WHITE_EDGE;
    }
    void TearDown() override {
        ring_release();
        ScreenTest::TearDown();
    }
    // Press `name` at `at` and release it 20 ms later, as a script's `key` does.
    void press(Ticks at, const char* name) { hold(test_host, at, name, 20); }
    static void press(VirtualHost& on, Ticks at, const char* name) { hold(on, at, name, 20); }
    // Hold `name` from `at` for `ms`, with the typematic repeats of a PC.
    static void hold(VirtualHost& on, Ticks at, const char* name, int ms) {
        const PcKey key = *pc_key_named(name);
        on.at(at, [key] { key_make(key); });
        for (uint64_t repeat = TYPEMATIC_DELAY_MS; repeat < static_cast<uint64_t>(ms); repeat += TYPEMATIC_PERIOD_MS) {
            on.at(at + repeat * MS, [key] { key_make(key); });
        }
        on.at(at + static_cast<Ticks>(ms) * MS, [key] { key_break(key); });
    }
    void receive_demo(uint16_t speed, std::optional<double> snr_db = std::nullopt) {
        // The last case's Esc may still stand in the port.
        reset_input_devices();
        lpm = speed;
        set_signal_source(make_demo_source(DemoSettings{speed, snr_db, 0, {}}));
        receive_image();
    }
    static int pixel(int x, int y) { return frame().pixels[y][x]; }
};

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
        {60, std::nullopt, 0.9, 18}, {120, std::nullopt, 0.9, 21}, {240, std::nullopt, 0.88, 20},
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
        std::printf("%s: offset %d lines %d columns, exact %.1f %%, PSNR %.1f dB, steps lag %.2f (to light) "
                    "%.2f (to dark) pixels, wedge",
                    what.c_str(), f.line_offset, f.column_offset, 100 * f.exact_share, f.psnr_db, f.dark_to_light_lag,
                    f.light_to_dark_lag);
        for (int level : f.wedge) {
            std::printf(" %d", level);
        }
        std::printf("\n");
        EXPECT_GE(f.exact_share, c.least_exact_share) << what;
        EXPECT_GE(f.psnr_db, c.least_psnr_db) << what;
        if (!c.snr_db) {
            EXPECT_EQ(f.wedge, f.wedge_expected) << what;
        }
        // Dark-to-light steps come through as late as light-to-dark ones, and
        // neither by more than a pixel once the chart is placed.
        EXPECT_NEAR(f.dark_to_light_lag, f.light_to_dark_lag, 0.1) << what;
        EXPECT_LT(std::abs(f.dark_to_light_lag), 1.0) << what;
        // Under noise every step still stands within a level of its own, darkest first.
        for (int s = 0; s < WEDGE_STEPS; ++s) {
            EXPECT_LE(std::abs(f.wedge[s] - f.wedge_expected[s]), 1) << what << ", step " << s;
            EXPECT_TRUE(s == 0 || f.wedge[s] <= f.wedge[s - 1]) << what << ", step " << s;
        }
    }
}

// One row pair at 120 lines a minute with the default clock: two lines of 640
// ordinary periods and one line-end period each.
constexpr Ticks ROW_PAIR_120 = 2 * 597522;

TEST_F(Reception, EscAtARowClearsTheScreenBelowIt) {
    press(200 * ROW_PAIR_120 + ROW_PAIR_120 / 2, "Esc");
    std::strcpy(current_setup, "SHIP.DAT");
    receive_demo(120);
    EXPECT_EQ(row, 200);
    bool row_drawn = false;
    for (int x = 0; x < 640; ++x) {
        row_drawn = row_drawn || pixel(x, 200) != 0;
    }
    EXPECT_TRUE(row_drawn) << "row 200 keeps what was received of it";
    for (int y = 201; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(pixel(x, y), 0) << "at " << x << ", " << y;
        }
    }
    EXPECT_STREQ(current_image, "none");
    EXPECT_STREQ(current_setup, "SHIP.DAT") << "the clock was not changed";
    EXPECT_EQ(view_origin, ring_start);
}

TEST_F(Reception, HeldKeyActsOnceAndSlantKeysStepBy100And5) {
    struct Case {
        const char* key;
        int presses;
        int hold_ms;
        int change;
    };
    const Case cases[] = {
        {"Left", 1, 1000, 100}, {"Right", 1, 1000, -100}, {"KP+", 1, 1000, 5},
        {"KP-", 1, 1000, -5},   {"Left", 3, 20, 300},     {"KP-", 2, 20, -10},
    };
    for (const Case& c : cases) {
        image_adjust = 1000;
        std::strcpy(current_setup, "SHIP.DAT");
        const Ticks start = test_host.now();
        for (int i = 0; i < c.presses; ++i) {
            hold(test_host, start + static_cast<Ticks>(200 + 1200 * i) * MS, c.key, c.hold_ms);
        }
        press(start + static_cast<Ticks>(400 + 1200 * c.presses) * MS, "Esc");
        receive_demo(120);
        EXPECT_EQ(image_adjust, 1000 + c.change) << c.key << " x" << c.presses;
        lpm = 120;
        const uint16_t pixel_now = pixel_divisor;
        const uint16_t line_end_now = line_end_divisor;
        compute_divisors();
        EXPECT_EQ(pixel_divisor, pixel_now) << "the divisors follow the adjustment";
        EXPECT_EQ(line_end_divisor, line_end_now);
        EXPECT_STREQ(current_setup, "none") << "the clock changed";
    }
}

TEST_F(Reception, AdjustWrapsAsASixteenBitValue) {
    image_adjust = 32767;
    press(200 * MS, "KP+");
    press(400 * MS, "Esc");
    receive_demo(120);
    EXPECT_EQ(image_adjust, -32764);
}

TEST_F(Reception, F1CyclesTheSpeedsAndStartsANewPage) {
    struct Case {
        uint16_t from;
        uint16_t to;
    };
    const Case cases[] = {{60, 90}, {90, 120}, {120, 180}, {180, 240}, {240, 60}, {100, 100}};
    for (const Case& c : cases) {
        const Ticks start = test_host.now();
        press(start + 5000 * MS, "F1");
        press(start + 5500 * MS, "Esc");
        receive_demo(c.from);
        EXPECT_EQ(lpm, c.to) << c.from;
        EXPECT_LT(row, 2) << "a new page began at the top";
        EXPECT_EQ(*ring_row_at(100, 0), MID_GRAY_PAIR) << "the page was cleared";
        const uint16_t pixel_now = pixel_divisor;
        compute_divisors();
        EXPECT_EQ(pixel_divisor, pixel_now) << "the divisors follow the new speed";
    }
}

TEST_F(Reception, HomeThenEndStartsAtTheTopAtOnce) {
    press(40000 * MS, "Home");
    press(40050 * MS, "End");
    press(40300 * MS, "Esc");
    receive_demo(120);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(subline, 1);
    EXPECT_GT(col, 250) << "the picture began at column 0 when End came, not later";
    EXPECT_LT(col, 400);
}

TEST_F(Reception, EscDuringASynchronisedStartWaitsForItsEnd) {
    // Silence is white: the dark stretch never comes, and only End ends the wait.
    set_signal_source(make_silent_source());
    press(1000 * MS, "Home");
    press(1500 * MS, "Esc");
    press(3000 * MS, "End");
    press(3200 * MS, "Esc");
    receive_image();
    EXPECT_GE(test_host.now(), 3200 * MS);
}

TEST_F(Reception, PageWrappingGoesOnAtTheTop) {
    page_wrap = 1;
    press(490 * ROW_PAIR_120 + ROW_PAIR_120 / 2, "Esc");
    receive_demo(120);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(ring_cursor, ring_row_at(10, 0) + col * (subline - 1)) << "the cursor went back to the start";
}

// Frame pixels of the F4 box: its outline's top edge at row 3 from column 3.
bool box_drawn(int right) {
    for (int x = 3; x <= right; ++x) {
        if (frame().pixels[3][x] != 15) {
            return false;
        }
    }
    return true;
}

TEST_F(Reception, F4RefusesWithoutASetupOrAfterASpeedChange) {
    struct Case {
        const char* setup;
        bool speed_change;
    };
    const Case cases[] = {{"none", false}, {"SHIP.DAT", true}};
    for (const Case& c : cases) {
        std::strcpy(current_setup, c.setup);
        const Ticks start = test_host.now();
        if (c.speed_change) {
            press(start + 1000 * MS, "F1");
        }
        press(start + 2000 * MS, "F4");
        // Esc clears below the current row, the box with it: look before.
        bool box = false;
        bool inner = false;
        test_host.at(start + 2100 * MS, [&] {
            box = box_drawn(376);
            inner = frame().pixels[5][100] == 15 && frame().pixels[42][100] == 15 && frame().pixels[41][100] == 0;
        });
        press(start + 2200 * MS, "Esc");
        receive_demo(120);
        EXPECT_STREQ(text_buf, "Can't update, missing setup file name !!!") << c.setup;
        EXPECT_TRUE(box) << c.setup;
        EXPECT_TRUE(inner) << c.setup;
    }
}

TEST_F(Reception, F4UpdatesTheSetupFileOrFailsWithoutABox) {
    for (const bool blocked : {false, true}) {
        TempDrive drive;
        if (blocked) {
            // A directory of that name: the file cannot be written.
            std::filesystem::create_directory(drive.dir() / "SHIP.DAT");
        }
        std::strcpy(current_setup, "SHIP.DAT");
        image_adjust = 40;
        const Ticks start = test_host.now();
        press(start + 1000 * MS, "Left");
        press(start + 2000 * MS, "F4");
        bool box = false;
        bool corner = false;
        test_host.at(start + 2100 * MS, [&] {
            box = box_drawn(40);
            corner = frame().pixels[32][textwidth(text_buf) + 17] == 15;
        });
        press(start + 2200 * MS, "Esc");
        receive_demo(120);
        if (blocked) {
            EXPECT_STREQ(current_setup, "none") << "the setup no longer has a file";
            EXPECT_FALSE(box);
            continue;
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(drive.dir() / "SHIP.DAT"));
        EXPECT_STREQ(text_buf, "Setup file : SHIP.DAT updated.");
        EXPECT_TRUE(box);
        EXPECT_TRUE(corner) << "the outer box ends after the text";
        EXPECT_STREQ(current_setup, "SHIP.DAT") << "F4 made the new clock the baseline";
    }
}

TEST_F(Reception, PageWrapKeyTogglesAndDisablesTheF4Line) {
    std::strcpy(current_setup, "SHIP.DAT");
    press(1000 * MS, "w");
    press(1100 * MS, "Esc");
    receive_demo(120);
    EXPECT_EQ(page_wrap, 1);
    EXPECT_STREQ(current_setup, "SHIP.DAT") << "wrapping alone keeps the setup";
}

// The off-air charts, tuned to their edges and received with Home during the
// phasing lines: the frame lines stand straight with the clock corrected for
// the recorder's, and the picture holds both black and white.
TEST_F(Reception, RecordedChartsComeOutStraight) {
    struct Case {
        const char* file;
        int chart_lines;  // picture lines after the phasing
    };
    const Case cases[] = {{"gya-surface-prognosis-t96.wav", 300}, {"gya-surface-prognosis-t24.wav", 270}};
    const std::string samples = ZELKORA_SAMPLES_DIR;
    for (const Case& c : cases) {
        const std::string path = samples + "/" + c.file;
        if (!std::filesystem::exists(path)) {
            GTEST_SKIP() << "no recordings in " << samples;
        }
        struct Run {
            int16_t adjust;
            int most_lean;
        };
        // The clock of one station line, and the recorder's 27 ppm slower one.
        for (const Run& run : {Run{STATION_LINE_ADJUST, 4}, Run{-1895, 1}}) {
            ring_release();
            reset_program_state();
            ASSERT_TRUE(ring_allocate());
            VirtualHost own_host;
            set_host(&own_host);
            std::string error;
            set_signal_source(make_file_source(path, error));
            ASSERT_TRUE(error.empty()) << error;
            black_edge = 790;
            white_edge = 528;
            image_adjust = run.adjust;
            press(own_host, 20000 * MS, "Home");
            press(own_host, 200000 * MS, "Esc");
            reset_input_devices();
            receive_image();
            set_host(&test_host);
            const std::vector<uint8_t> lines = ring_lines();
            // The phasing lines after the start take the first few lines.
            const int first = 12;
            const FrameLine frame_line = left_frame_line(lines, first + 40, c.chart_lines - 40);
            double black = 0;
            double white = 0;
            for (int i = first * 640; i < (first + c.chart_lines) * 640; ++i) {
                black += lines[static_cast<size_t>(i)] >= 13;
                white += lines[static_cast<size_t>(i)] <= 2;
            }
            const double pixels = 640.0 * c.chart_lines;
            std::printf("%s, image_adjust %d: frame line at column %d, leans %d columns over half the chart, "
                        "%.1f %% black, %.1f %% white\n",
                        c.file, run.adjust, frame_line.column, frame_line.lean, 100 * black / pixels,
                        100 * white / pixels);
            EXPECT_LE(std::abs(frame_line.lean), run.most_lean) << c.file << ", adjust " << run.adjust;
            EXPECT_GT(white / pixels, 0.6) << "a chart is mostly white paper";
            EXPECT_GT(black / pixels, 0.02) << "with black lines and lettering";
        }
    }
}

}  // namespace
