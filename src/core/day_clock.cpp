/*
 * Sets the day's tick count from the real-time clock's BCD time, dropping any fraction of a tick:
 * 00:00:01 is 18.2 and becomes 18.
 */
#include "core/day_clock.hpp"

#include "platform/pc/real_time_clock.hpp"

// 0x59 gives 5 * 10 + 9 = 59.
uint8_t bcd_decode(uint8_t bcd) { return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }

void clock_resync() {
    const ClockReading reading = read_real_time_clock();
    const uint32_t seconds = bcd_decode(reading.hours_bcd) * 3600u +
                             bcd_decode(reading.minutes_bcd) * 60u + bcd_decode(reading.seconds_bcd);
    set_day_ticks(static_cast<uint32_t>(seconds * TICKS_PER_SECOND));
}
