#pragma once
// The real-time clock (read in BCD, never set) and the program's own count of
// day ticks that stands in for the one the system tick kept.
#include <cstdint>
#include <optional>

struct ClockReading {
    uint8_t hours_bcd;
    uint8_t minutes_bcd;
    uint8_t seconds_bcd;
};

ClockReading read_real_time_clock();
void set_day_ticks(uint32_t ticks);
uint32_t day_ticks();

// Tests fix the reading; nullopt goes back to the host's local time.
void fix_real_time_clock(std::optional<ClockReading> reading);
