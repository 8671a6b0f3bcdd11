/*
 * Checks the tuning code through the globals it changes and the frame it draws: which column a
 * tone period maps to, where the gray bar changes shade, how far the arrow keys move the black and
 * white edges, and what entering the utility does to edges that stand too high. The edge tests set
 * the globals, make one call and read them back.
 */
#include "rx/tuning.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/state.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/private/key_events.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "support/screen_test.hpp"

namespace {

class Tuning : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::strcpy(current_setup, "EDGES.DAT");
    }
};

TEST(TuningMarkers, FrequencyAndLimitMarkersStandOnTheirColumns) {
    struct MarkerCase {
        unsigned hz;
        int x;
    };
    const MarkerCase cases[] = {
        {1000, 21}, {1100, 109}, {1200, 179}, {1300, 241}, {1400, 293}, {1500, 339}, {1600, 379},
        {1700, 413}, {1800, 445}, {1900, 473}, {2000, 497}, {2100, 519}, {2200, 541}, {2300, 559},
        {2400, 577}, {2500, 593}, {2600, 607}, {2700, 621}, {2800, 633},
    };
    // The division drops the fraction, so a column belongs to a whole period. A higher tone has a
    // shorter period and stands further right: 1200 in period gives column 15, 932 gives 229.
    for (const MarkerCase& c : cases) {
        EXPECT_EQ(marker_x(static_cast<int32_t>(PIT_CLOCK / c.hz)), c.x) << c.hz << " Hz";
    }
    EXPECT_EQ(marker_x(1200), 15);
    EXPECT_EQ(marker_x(932), 229);
}

TEST_F(Tuning, GrayBarBoundariesOfTheDefaultEdges) {
    const int boundaries[] = {248, 269, 288, 307, 324, 340, 356, 371, 385, 400, 412, 425, 436, 447, 459};
    draw_gray_bar();
    const Frame& f = frame();
    for (int row : {459, 469, 479}) {
        EXPECT_EQ(f.pixels[row][0], 15);
        // Both sides of a boundary are read, which pins it to the pixel: for k = 0, column 247
        // still holds 15 and column 248 holds 14.
        for (int k = 0; k < 15; ++k) {
            EXPECT_EQ(f.pixels[row][boundaries[k] - 1], 15 - k) << "boundary " << k;
            EXPECT_EQ(f.pixels[row][boundaries[k]], 14 - k) << "boundary " << k;
        }
        EXPECT_EQ(f.pixels[row][639], 0);
    }
    EXPECT_EQ(f.pixels[458][300], 0);
}

struct EdgeMove {
    uint16_t black, white;
    uint8_t key;
    int selection;
    uint16_t limit;
    uint16_t black_after, white_after;
};

TEST_F(Tuning, EdgeMovesStayWithinTheirLimits) {
    // Left adds 10 and right takes 10 away; selection 0 moves both edges, 1 the black, 2 the
    // white. Under 0 a blocked edge holds the other too: 1190/900 stays, though white has room to
    // rise.
    const EdgeMove moves[] = {
        {1190, 900, SCAN_LEFT, 1, 1200, 1190, 900},   // 1200 is not below 1200
        {1190, 900, SCAN_LEFT, 0, 1200, 1190, 900},
        {1180, 900, SCAN_LEFT, 0, 1200, 1190, 910},
        {920, 418, SCAN_RIGHT, 2, 1200, 920, 408},
        {920, 408, SCAN_RIGHT, 2, 1200, 920, 408},    // 398 is not above 400
        {920, 408, SCAN_RIGHT, 0, 1200, 920, 408},
        {920, 820, SCAN_RIGHT, 1, 1200, 920, 820},    // 820 is not above 820
        {920, 820, SCAN_LEFT, 2, 1200, 920, 820},
        {920, 628, SCAN_RIGHT, 1, 1200, 910, 628},
        {920, 628, SCAN_LEFT, 2, 1200, 920, 638},
    };
    for (const EdgeMove& m : moves) {
        black_edge = m.black;
        white_edge = m.white;
        // Named afresh for each move, since the call must set "none" even when it refuses to move
        // an edge.
        std::strcpy(current_setup, "EDGES.DAT");
        adjust_edges(m.key, m.selection, m.limit);
        EXPECT_EQ(black_edge, m.black_after) << m.black << "/" << m.white << " sel " << m.selection;
        EXPECT_EQ(white_edge, m.white_after) << m.black << "/" << m.white << " sel " << m.selection;
        EXPECT_STREQ(current_setup, "none");
    }
}

TEST_F(Tuning, EntryPullsTheEdgesUnderTheBlackLimit) {
    lpm = 240;
    black_edge = 1000;
    white_edge = 850;
    // Pressed beforehand, because the call below does not return to the test until the utility
    // ends.
    key_make(*pc_key_named("Esc"));
    tuning_utility();
    // The edges do not move by the same amount: black drops 78 and white 38, closing the gap from
    // 150 to 110.
    EXPECT_EQ(black_edge, 922);
    EXPECT_EQ(white_edge, 812);
    EXPECT_FALSE(timeline_running());
}

}  // namespace
