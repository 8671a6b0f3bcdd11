/*
 * Keeps the picture in one heap block and turns positions in it into pointers that wrap at its
 * end. ring_allocate must succeed before the block is cleared or addressed, and ring_release frees
 * it and nulls the shared pointers. View coordinates go through ring_advance, which takes off the
 * ring's size at most once.
 */
#include "core/image_ring.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

uint8_t* ring_start;
uint8_t* ring_end;
uint8_t* view_origin;
uint8_t* ring_cursor;

bool ring_allocate() {
    ring_start = static_cast<uint8_t*>(std::malloc(RING_SIZE));
    if (ring_start == nullptr) {
        return false;
    }
    ring_end = ring_start + RING_SIZE;
    view_origin = ring_start;
    return true;
}

void ring_release() {
    std::free(ring_start);
    reset_ring_state();
}

void ring_clear() { std::memset(ring_start, MID_GRAY_PAIR, RING_SIZE); }

uint8_t* ring_row_at(int row, int column) { return ring_start + row * RING_COLUMNS + column; }

uint8_t* ring_view_at(int x, int y) { return ring_advance(view_origin, y * RING_COLUMNS + x); }

uint8_t* ring_next(uint8_t* position) {
    uint8_t* next = position + 1;
    return next == ring_end ? ring_start : next;
}

// Counted as an index, so that no position outside the block is ever formed.
uint8_t* ring_advance(uint8_t* position, int bytes) {
    // From offset 307,000, 640 bytes on is 307,640, which wraps to 440.
    ptrdiff_t offset = (position - ring_start) + bytes;
    if (offset >= RING_SIZE) {
        offset -= RING_SIZE;
    }
    return ring_start + offset;
}

// Frees nothing: a block still held would leak, so ring_release frees first.
void reset_ring_state() {
    ring_start = nullptr;
    ring_end = nullptr;
    view_origin = nullptr;
    ring_cursor = nullptr;
}
