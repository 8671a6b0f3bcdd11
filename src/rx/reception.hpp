#pragma once
// The receive loop: every pixel-clock tick becomes one gray level, drawn at
// once and stored in the ring, two received lines to a row of pixel pairs.
#include <cstdint>

// Where reception (and drawing) stands: ring and screen row 0..479, column
// 0..639, and which line of the row pair is coming (1 upper, 2 lower).
extern int16_t row;
extern int16_t col;
extern uint8_t subline;

constexpr uint8_t SUBLINE_LIMIT = 3;

// Receives until Esc, or until the page is full with page wrapping off.
void receive_image();

// A cleared screen and ring, the write position at the top, and the rx menu.
void rx_new_page(uint16_t entry_lpm, int16_t entry_page_wrap);

// The gray level of a measured period, between the edges taken on entry.
uint8_t period_to_gray(uint16_t period_ticks);

void reset_reception_state();
