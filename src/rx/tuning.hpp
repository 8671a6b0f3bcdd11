#pragma once
// The tuning utility: a live spectrum of the measured periods and the gray bar
// that the black and white edges give, with the edges moved from the keyboard.
#include <cstdint>

void tuning_utility();
void draw_gray_bar();
void draw_edge_selector(int selection);
void adjust_edges(uint8_t key, int selection, uint16_t limit);

// Screen column of the marker for a period.
int marker_x(int32_t period_ticks);
