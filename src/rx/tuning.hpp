#pragma once
// The tuning utility: a live spectrum of the measured periods and the gray bar
// that the black and white edges give, with the edges moved from the keyboard.
#include <algorithm>
#include <cstdint>

#include "core/fax_standard.hpp"

// The spectrum is a histogram of the measured periods, clamped to
// SHORTEST_PERIOD .. LONGEST_PERIOD ticks, in bins of PERIOD_BIN_TICKS.
constexpr int32_t PERIOD_BIN_TICKS = 2;
constexpr int PERIOD_BINS = (LONGEST_PERIOD - SHORTEST_PERIOD) / PERIOD_BIN_TICKS + 1;

// The bin a period falls in; the first and last bins hold everything beyond them.
constexpr int period_bin(int32_t period_ticks) {
    return (std::clamp<int32_t>(period_ticks, SHORTEST_PERIOD, LONGEST_PERIOD) - SHORTEST_PERIOD) / PERIOD_BIN_TICKS;
}

void tuning_utility();
void draw_gray_bar();
void draw_edge_selector(int selection);
void adjust_edges(uint8_t key, int selection, uint16_t limit);

// Screen column of the marker for a period.
int marker_x(int32_t period_ticks);
