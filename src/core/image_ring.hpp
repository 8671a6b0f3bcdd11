#pragma once
// The picture in memory: 480 rows of 640 pixel pairs, read circularly from any
// origin. The words the program uses for it:
//   pair    one byte: the upper received line's gray level in its low nibble,
//           the lower line's in its high nibble (0 white .. 15 black)
//   line    640 samples received in one sweep of the station; 960 to a page
//   row     640 pairs, two lines; the ring holds 480, row r is lines 2r and 2r + 1
//   origin  the pair shown at the top left (view_origin), any byte of the ring
//   view    the 640 x 480 screen of pairs read from the origin on, one pixel
//           each, the mean of its two lines
//   zone    320 x 240 pairs of the view shown at twice the size, both lines of
//           each pair on their own screen row
//   page    the whole ring: 480 rows, 960 lines
#include <cstdint>

#include "core/fax_standard.hpp"

constexpr int RING_COLUMNS = LINE_PIXELS;
constexpr int RING_ROWS = 480;
constexpr int RING_SIZE = RING_COLUMNS * RING_ROWS;
constexpr uint8_t MID_GRAY_PAIR = 0x88;

extern uint8_t* ring_start;
extern uint8_t* ring_end;     // one past the last byte; never read or written
extern uint8_t* view_origin;  // the pair shown at the top left of the full view
extern uint8_t* ring_cursor;  // the sequential scan in progress

bool ring_allocate();
void ring_release();
void ring_clear();
uint8_t* ring_row_at(int row, int column);
uint8_t* ring_view_at(int x, int y);
uint8_t* ring_next(uint8_t* position);
// The position `bytes` further on (0 <= bytes < RING_SIZE); past the last
// byte the count goes on at the first.
uint8_t* ring_advance(uint8_t* position, int bytes);

void reset_ring_state();
