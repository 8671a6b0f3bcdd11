/*
 * Checks how the ring becomes pixels, by direct calls with no main loop. Each ring byte holds the
 * grays of two lines in its two halves: the full view shows their mean in one pixel, while the
 * zoom shows both lines and fills in the columns between. The tests fill the ring, set the globals
 * view_origin and redraw_pending, render, and compare the frame. The two renderers are tied by
 * that flag: render_view draws only while it is set and then clears it, and render_zoom sets it.
 */
#include "view/screen_render.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/frame.hpp"
#include "platform/pc/real_time_clock.hpp"
#include "view/view_fixture.hpp"

namespace {

using ScreenRender = ViewTest;

// Changes with both row and column, so a shifted or swapped coordinate shows up. Row 1, column 3
// gives 1 ^ 6 = 7, the halves 0 and 7, and a mean of 3.
uint8_t pair_of_row_and_column(int row, int column) { return static_cast<uint8_t>(row ^ (column << 1)); }

TEST_F(ScreenRender, FullViewShowsTheMeanOfEachPairFromAnyOrigin) {
    for (PairPattern pattern : {varied_pair, pair_of_row_and_column}) {
        fill_ring(pattern);
        // The origins cover the start, places within a row, and the very last byte, from which the
        // view wraps after its first pixel.
        for (long origin : {0L, 5L, 333L, 640L * 200 + 17, static_cast<long>(RING_SIZE) - 1}) {
            view_origin = ring_start + origin;
            redraw_pending = 1;
            render_view();
            EXPECT_TRUE(same_screen(screen_contents(), expected_full_view())) << "origin " << origin;
            EXPECT_EQ(redraw_pending, 0);
        }
    }
}

TEST_F(ScreenRender, MeanOfTheTwoLinesIsRoundedDown) {
    struct MeanCase {
        uint8_t pair;
        uint8_t gray;
    };
    // Both orders of a pair must give the same gray: 0xF0 and 0x0F are each 15 / 2 = 7. 0xE1 adds
    // up to 14 + 1 = 15 and gives 7 too, while 0x01 drops to 0.
    const MeanCase cases[] = {{0x88, 8}, {0xF0, 7}, {0x0F, 7}, {0xFF, 15}, {0x01, 0}, {0x10, 0}, {0x00, 0}, {0xE1, 7}};
    for (const MeanCase& c : cases) {
        ring_start[0] = c.pair;
        redraw_pending = 1;
        render_view();
        EXPECT_EQ(frame().pixels[0][0], c.gray) << std::hex << int(c.pair);
    }
}

TEST_F(ScreenRender, LastRowEndsWithTheRingsFirstBytesWhenTheOriginIsPastTheStart) {
    fill_ring(varied_pair);
    view_origin = ring_start + 5;
    redraw_pending = 1;
    render_view();
    // With the origin at 5 the view runs out of ring five pixels before its end, so columns 635 to
    // 639 show bytes 0 to 4.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(frame().pixels[479][635 + k], pair_mean(ring_start[k]));
    }
    EXPECT_EQ(frame().pixels[479][634], pair_mean(ring_start[RING_SIZE - 1]));
}

TEST_F(ScreenRender, NothingPendingLeavesTheScreenAndTheClockAlone) {
    fix_real_time_clock(ClockReading{0x12, 0x00, 0x00});
    fill_ring(varied_pair);
    // Seven ticks is far from the noon reading fixed above, so setting the clock by mistake would
    // be noticed.
    set_day_ticks(7);
    frame().pixels[100][100] = 3;
    const std::vector<uint8_t> before = screen_contents();
    render_view();
    EXPECT_EQ(screen_contents(), before);
    EXPECT_EQ(day_ticks(), 7u);

    redraw_pending = 1;
    render_view();
    EXPECT_EQ(day_ticks(), static_cast<uint32_t>(12 * 3600 * 18.2)) << "the clock is set again after a redraw";
    fix_real_time_clock(std::nullopt);
}

TEST_F(ScreenRender, AGroupOfEightAppearsWholeWithItsLastPixel) {
    frame().pixels[10][8] = 9;
    frame().pixels[11][8] = 9;
    for (int x = 8; x < 15; ++x) {
        plot_gray(x, 10, static_cast<uint8_t>(x));
        // Even and odd rows each keep their own open group. Plotting them in turn shows that one
        // does not spill into or complete the other.
        plot_gray(x, 11, static_cast<uint8_t>(x - 8));  // the other parity, interleaved
    }
    EXPECT_EQ(frame().pixels[10][8], 9) << "nothing of an open group shows";
    EXPECT_EQ(frame().pixels[11][8], 9);
    plot_gray(15, 10, 15);
    for (int x = 8; x < 16; ++x) {
        EXPECT_EQ(frame().pixels[10][x], x) << x;
    }
    EXPECT_EQ(frame().pixels[11][8], 9) << "the odd row's group is still open";
    plot_gray(15, 11, 1);
    for (int x = 8; x < 15; ++x) {
        EXPECT_EQ(frame().pixels[11][x], x - 8) << x;
    }
    EXPECT_EQ(frame().pixels[11][15], 1);
}

// Reception restarts at column 0 of row 0 with a group of the interrupted row
// still open: none of that group ever shows, at its place or at the new one.
TEST_F(ScreenRender, AGroupLeftOpenByARestartNeverShows) {
    for (int x = 16; x < 20; ++x) {
        plot_gray(x, 200, 11);
    }
    // Rows 0 and 200 are both even and so share a group. Column 0 has to begin it afresh, or the
    // four pixels of gray 11 would come out with these.
    for (int x = 0; x < 8; ++x) {
        plot_gray(x, 0, 3);
    }
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(frame().pixels[0][x], 3) << x;
    }
    for (int x = 16; x < 24; ++x) {
        EXPECT_NE(frame().pixels[200][x], 11) << x;
    }
}

TEST_F(ScreenRender, ZoomShowsBothLinesAndTheInterpolatedColumnsOfAnyZone) {
    struct ZoneCase {
        long origin;
        int x0, y0;
    };
    // In the last case the zone's final pair, 239 rows and 319 columns on, falls on the ring's
    // last byte, so the neighbour it is averaged with must be read from byte 0.
    const ZoneCase cases[] = {
        {0, 0, 0},
        {0, 320, 240},                    // the bottom-right quarter
        {0, 160, 120},
        {0, 639, 479},                    // the corner of a released mouse, the ring wraps
        {RING_SIZE - 100, 0, 0},          // the first zone row runs past the last byte
        {RING_SIZE - 640 * 10, 40, 0},    // rows past the tenth start again at the top
        {RING_SIZE - 1 - (239L * 640 + 319), 0, 0},  // the last pair's partner is the first byte
    };
    fill_ring(varied_pair);
    for (const ZoneCase& c : cases) {
        view_origin = ring_start + c.origin;
        // Cleared first, so that the 1 checked below can only come from render_zoom: the zoom has
        // replaced the full view, which must be drawn again.
        redraw_pending = 0;
        render_zoom(c.x0, c.y0);
        EXPECT_TRUE(same_screen(screen_contents(), expected_zoom(c.x0, c.y0)))
            << "origin " << c.origin << " corner " << c.x0 << ", " << c.y0;
        EXPECT_EQ(redraw_pending, 1);
    }
}

TEST_F(ScreenRender, ZoomedPairAndItsPartner) {
    fill_ring(varied_pair);
    *ring_view_at(100, 50) = 0x3C;
    *ring_view_at(101, 50) = 0x50;
    // The pair 0x3C lands at pixel 20, 20: its low half, 12, on the upper line and its high half,
    // 3, below. The next column is the mean with the partner 0x50: (12 + 0) / 2 = 6 and (3 + 5) /
    // 2 = 4.
    render_zoom(90, 40);
    const int x = 2 * (100 - 90);
    const int y = 2 * (50 - 40);
    EXPECT_EQ(frame().pixels[y][x], 12);
    EXPECT_EQ(frame().pixels[y + 1][x], 3);
    EXPECT_EQ(frame().pixels[y][x + 1], 6);
    EXPECT_EQ(frame().pixels[y + 1][x + 1], 4);
}

}  // namespace
