/*
 * Checks the ring's addressing on a real allocation: its initial fill, the wrap at its end and the
 * order of a scan. Each test starts from reset program state with a fresh ring, which TearDown
 * releases. Tests that need a wrap move view_origin to bring it about.
 */
#include "core/image_ring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "core/state.hpp"
#include "program_state.hpp"

namespace {

class ImageRing : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        ASSERT_TRUE(ring_allocate());
    }
    void TearDown() override { ring_release(); }
};

TEST_F(ImageRing, StartsMidGrayWithTheViewAtTheStart) {
    ring_clear();
    EXPECT_EQ(view_origin, ring_start);
    EXPECT_EQ(ring_end - ring_start, RING_SIZE);
    EXPECT_TRUE(std::all_of(ring_start, ring_end, [](uint8_t b) { return b == 0x88; }));
}

TEST_F(ImageRing, ViewPositionsWrapAtTheEnd) {
    EXPECT_EQ(ring_view_at(639, 479), ring_end - 1);
    EXPECT_EQ(ring_row_at(479, 639), ring_end - 1);
    // The last screen position lies 479 * 640 + 639 = 307199 bytes on, so an origin one byte in
    // reaches RING_SIZE and wraps to the start.
    view_origin = ring_start + 1;
    EXPECT_EQ(ring_view_at(639, 479), ring_start);
    view_origin = ring_start + RING_SIZE - 1;
    EXPECT_EQ(ring_view_at(0, 0), ring_end - 1);
    EXPECT_EQ(ring_view_at(1, 0), ring_start);
    EXPECT_EQ(ring_next(ring_end - 1), ring_start);
    EXPECT_EQ(ring_advance(ring_end - 1, RING_COLUMNS), ring_start + RING_COLUMNS - 1);
    EXPECT_EQ(ring_advance(ring_start, RING_COLUMNS), ring_start + RING_COLUMNS);
}

TEST_F(ImageRing, ScanFromTheOriginMeetsTheBytesInScreenOrder) {
    // From the second start the scan crosses ring_end with 1000 bytes still to go.
    for (uint8_t* start : {ring_start, ring_start + 1000}) {
        view_origin = start;
        uint8_t* scan = view_origin;
        for (int k = 0; k < RING_SIZE; ++k, scan = ring_next(scan)) {
            ASSERT_EQ(scan, ring_view_at(k % RING_COLUMNS, k / RING_COLUMNS)) << "scan byte " << k;
        }
        EXPECT_EQ(scan, view_origin);
    }
}

}  // namespace
