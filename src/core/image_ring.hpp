#pragma once
// The picture in memory: 480 rows of 640 pixel pairs, read circularly from any
// origin. A pixel pair holds the upper received line in its low nibble and the
// lower one in its high nibble.
#include <cstdint>

constexpr int RING_COLUMNS = 640;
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
uint8_t* ring_wrap(uint8_t* position);
// ring_wrap(position + bytes) for 0 <= bytes < RING_SIZE, without ever forming
// a position outside the block.
uint8_t* ring_advance(uint8_t* position, int bytes);

void reset_ring_state();
