/*
 * Checks BCD decoding and that clock_resync turns a fixed clock reading into ticks since midnight.
 */
#include "core/day_clock.hpp"

#include <gtest/gtest.h>

#include "platform/pc/real_time_clock.hpp"
#include "support/timed_test.hpp"

namespace {

class DayClock : public TimedTest {
protected:
    void TearDown() override {
        fix_real_time_clock(std::nullopt);
        TimedTest::TearDown();
    }
};

TEST_F(DayClock, BcdAndClockResync) {
    EXPECT_EQ(bcd_decode(0x59), 59);
    EXPECT_EQ(bcd_decode(0x23), 23);
    struct ResyncCase {
        ClockReading reading;
        uint32_t day_ticks;
    };
    // Expected values are the seconds since midnight times 18.2, rounded down: 11 s gives 200.2,
    // hence 200, and 86399 s gives 1572461.8, hence 1572461.
    const ResyncCase cases[] = {
        {{0x00, 0x00, 0x10}, 182},
        {{0x00, 0x00, 0x11}, 200},
        {{0x12, 0x00, 0x00}, 786240},
        {{0x23, 0x59, 0x59}, 1572461},
    };
    for (const ResyncCase& c : cases) {
        fix_real_time_clock(c.reading);
        clock_resync();
        EXPECT_EQ(day_ticks(), c.day_ticks);
    }
}

}  // namespace
