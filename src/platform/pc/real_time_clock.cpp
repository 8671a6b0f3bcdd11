/*
 * Gives the time of day in BCD, from a fixed reading while one is set and otherwise from local
 * time, beside a day tick count that changes only when set.
 */
#include "platform/pc/real_time_clock.hpp"

#include <ctime>

namespace {

std::optional<ClockReading> fixed_reading;
uint32_t day_tick_count;

// Holds for 0 to 99: 59 gives 0x59.
uint8_t to_bcd(int value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

}  // namespace

ClockReading read_real_time_clock() {
    if (fixed_reading) {
        return *fixed_reading;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {to_bcd(local.tm_hour), to_bcd(local.tm_min), to_bcd(local.tm_sec)};
}

void set_day_ticks(uint32_t ticks) { day_tick_count = ticks; }
uint32_t day_ticks() { return day_tick_count; }
void fix_real_time_clock(std::optional<ClockReading> reading) { fixed_reading = reading; }
