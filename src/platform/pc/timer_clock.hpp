#pragma once
// The PC's timer clock: every period, divisor and instant counts its ticks.
#include <cstdint>

constexpr uint32_t PIT_CLOCK = 1193180;
using Ticks = uint64_t;  // a count of PIT_CLOCK ticks on the program's timeline
constexpr Ticks ticks_from_ms(uint64_t ms) { return ms * PIT_CLOCK / 1000; }
