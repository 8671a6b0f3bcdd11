#pragma once
// The DOS time of day, set again from the real-time clock after the timer
// has been taken over or interrupts were held off.
#include <cstdint>

// The DOS day count runs at the timer's default rate.
constexpr double TICKS_PER_SECOND = 18.2;

uint8_t bcd_decode(uint8_t bcd);
void clock_resync();
