#include "rx/gray_mapping.hpp"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
