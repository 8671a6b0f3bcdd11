// The tuning utility on the demo transmitter, driven from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/program_test.hpp"

namespace {

using TuningScreen = ProgramTest;

constexpr TextStyle SMALL = {};
constexpr int SPECTRUM_BOTTOM = 455;
constexpr int GRAY_BAR_ROW = 470;

// Height of the black bar standing on the spectrum's base line at column x.
int bar_height(const Screen& s, int x) {
    int h = 0;
    while (h < 256 && s.colour(x, SPECTRUM_BOTTOM - h) == 15) {
        ++h;
    }
    return h;
}

int tallest_column(const Screen& s, int one_end, int other_end) {
    const int from = std::min(one_end, other_end) & ~1;
    const int to = std::max(one_end, other_end);
    int best = from;
    for (int x = from; x <= to; x += 2) {
        if (bar_height(s, x) > bar_height(s, best)) {
            best = x;
        }
    }
    return best;
}

// The middle of the columns that come within a tenth of the tallest, since a
// strong tone fills neighbouring columns up to the top.
int peak_centre(const Screen& s, int one_end, int other_end) {
    const int tallest = bar_height(s, tallest_column(s, one_end, other_end));
    int sum = 0;
    int count = 0;
    for (int x = std::min(one_end, other_end) & ~1; x <= std::max(one_end, other_end); x += 2) {
        if (bar_height(s, x) * 10 >= tallest * 9) {
            sum += x;
            ++count;
        }
    }
    return sum / count;
}

std::vector<int> gray_bar_boundaries(const Screen& s) {
    std::vector<int> boundaries;
    for (int x = 1; x < 640; ++x) {
        if (s.colour(x, GRAY_BAR_ROW) != s.colour(x - 1, GRAY_BAR_ROW)) {
            boundaries.push_back(x);
        }
    }
    return boundaries;
}

const std::vector<int> DEFAULT_BOUNDARIES = {248, 269, 288, 307, 324, 340, 356, 371,
                                             385, 400, 412, 425, 436, 447, 459};

// The column of the spectrum that a frequency falls into: 13 columns left of its
// marker, where the tuning screen draws it.
int column_of(double hz) {
    const int bin = (static_cast<int>(1193180 / hz) - 400) / 2;
    return ((401 - bin) * 640 / 401 + 1) & ~1;
}

TEST_F(TuningScreen, DemoShowsBlackAndWhitePeaksUnderTheirMarkers) {
    // 20 s into the transmission the demo sends phasing lines: black with a white pulse.
    const RunResult r = run("key Space\nwait 20000\nkey t\nwait 3000\n" + snap("tuning.png") + "key Esc\nwait 100\n" +
                                snap("menu.png"),
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("tuning.png");
    EXPECT_TRUE(text_at(s, 320, 30, "Tuning utility", {0, 0, 2, 1, 2}, 15));
    EXPECT_TRUE(text_at(s, 6, 26, "change black edge", SMALL, 15));
    EXPECT_TRUE(text_at(s, 6, 76, "Use <Up> and <Down> keys to select the edge(s).", SMALL, 15));

    // The markers stand at 339 (1500 Hz) and 559 (2300 Hz).
    const int black_peak = peak_centre(s, 2, 440);
    const int white_peak = peak_centre(s, 442, 638);
    EXPECT_NEAR(black_peak, column_of(1500), 2);
    EXPECT_NEAR(black_peak, 339 - 13, 2);
    EXPECT_NEAR(white_peak, column_of(2300), 2);
    EXPECT_NEAR(white_peak, 559 - 13, 2);
    EXPECT_GT(bar_height(s, tallest_column(s, 2, 440)), 100);
    EXPECT_GT(bar_height(s, tallest_column(s, 442, 638)), 100);
    EXPECT_LT(bar_height(s, 440), 20) << "nothing between the two tones";

    EXPECT_EQ(gray_bar_boundaries(s), DEFAULT_BOUNDARIES);
    // The dotted grid stands on the odd columns, which the spectrum leaves alone.
    for (int y : {201, 203, 206, 212, 224, 248, 296, 392}) {
        EXPECT_EQ(s.colour(101, y), 15) << "grid line at " << y;
        EXPECT_EQ(s.colour(100, y) == 15, bar_height(s, 100) >= SPECTRUM_BOTTOM - y + 1) << y;
    }

    const Screen menu = screen("menu.png");
    EXPECT_TRUE(text_at(menu, 160, 3, "ZELKORA main menu", {0, 0, 1, 1, 2}, 15));
    EXPECT_TRUE(menu.all(321, 0, 639, 479, 0)) << "the menu stands on a cleared screen";
}

TEST_F(TuningScreen, EdgeMovesShiftTheGrayBar) {
    const RunResult r = run("key Space\nkey t\nwait 200\nkey Right\nwait 100\n" + snap("moved.png") +
                                "key Left\nwait 100\n" + snap("back.png") + "key Down\nkey Left\nwait 100\n" +
                                snap("black.png") + "key Esc\nwait 100\n",
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<int> moved = gray_bar_boundaries(screen("moved.png"));
    ASSERT_EQ(moved.size(), DEFAULT_BOUNDARIES.size());
    for (size_t k = 0; k < moved.size(); ++k) {
        EXPECT_GT(moved[k], DEFAULT_BOUNDARIES[k]) << "shorter periods stand further right";
    }
    EXPECT_EQ(gray_bar_boundaries(screen("back.png")), DEFAULT_BOUNDARIES);
    const std::vector<int> black = gray_bar_boundaries(screen("black.png"));
    ASSERT_FALSE(black.empty());
    EXPECT_LT(black.front(), DEFAULT_BOUNDARIES.front()) << "a longer black period moves the black end left";
}

TEST_F(TuningScreen, TheEndOfTheScriptDuringTuningEndsTheProgramInOrder) {
    const RunResult r = run("key Space\nkey t\nwait 500\n", {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(drive.read("zelkora.cfg").size(), 25u);
}

TEST_F(TuningScreen, RealRecordingShowsItsBlackAndWhiteAsTwoClearPeaks) {
    const std::string recording = std::string(ZELKORA_SAMPLES_DIR) + "/gya-surface-prognosis-t96.wav";
    if (!std::filesystem::exists(recording)) {
        GTEST_SKIP() << "no off-air recordings at " << ZELKORA_SAMPLES_DIR;
    }
    // 15 s into the recording: phasing, long black and a short white pulse a line.
    const RunResult r = run("key Space\nkey t\nwait 15000\n" + snap("file.png") + "key Esc\n",
                            {"--input", "file:" + recording});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("file.png");
    const int black_peak = peak_centre(s, column_of(1600), column_of(1400));
    const int white_peak = peak_centre(s, column_of(2400), column_of(2100));
    // The station's black stands a little below the nominal 1500 Hz.
    EXPECT_NEAR(black_peak, column_of(1470), 8);
    EXPECT_NEAR(white_peak, column_of(2250), 8);
    EXPECT_GT(bar_height(s, tallest_column(s, column_of(1600), column_of(1400))), 200);
    const int white_height = bar_height(s, tallest_column(s, column_of(2400), column_of(2100)));
    EXPECT_GT(white_height, 12);
    for (int x : {column_of(1300), column_of(1800), column_of(2000), column_of(2600)}) {
        EXPECT_LT(bar_height(s, x) * 2, white_height) << "column " << x;
    }
}

}  // namespace
