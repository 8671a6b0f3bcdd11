#pragma once
// The facsimile standard as this receiver meets it, and the bounds of its
// settings: each value that several rooms share, said once.
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/pc/timer_clock.hpp"  // PIT_CLOCK, the unit of every period

// The speeds a station sends at, in lines per minute, slowest first.
constexpr std::array<uint16_t, 5> FAX_SPEEDS_LPM = {60, 90, 120, 180, 240};
constexpr bool is_fax_speed(uint16_t speed_lpm) {
    for (const uint16_t speed : FAX_SPEEDS_LPM) {
        if (speed == speed_lpm) {
            return true;
        }
    }
    return false;
}

// The periods an edge may be set to, in PIT_CLOCK ticks (about 3000 to 1000 Hz).
constexpr uint16_t SHORTEST_PERIOD = 400;
constexpr uint16_t LONGEST_PERIOD = 1200;

// Gray levels from 0 (white) to 15 (black), each a screen colour number.
constexpr int GRAY_LEVELS = 16;

// A received line: this many pixel periods.
constexpr int LINE_PIXELS = 640;

// The name that stands for no file: a picture never saved, no setup loaded.
constexpr char NO_NAME[] = "none";
inline bool is_no_name(const char* name) { return std::strcmp(name, NO_NAME) == 0; }
