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

uint8_t* ring_view_at(int x, int y) {
    ptrdiff_t offset = (view_origin - ring_start) + y * RING_COLUMNS + x;
    if (offset >= RING_SIZE) {
        offset -= RING_SIZE;
    }
    return ring_start + offset;
}

uint8_t* ring_next(uint8_t* position) {
    uint8_t* next = position + 1;
    return next == ring_end ? ring_start : next;
}

// The caller's position lies below ring_end + RING_SIZE, so one step back is enough.
// Compared as indices: the position may lie past the block.
uint8_t* ring_wrap(uint8_t* position) {
    const auto offset = reinterpret_cast<uintptr_t>(position) - reinterpret_cast<uintptr_t>(ring_start);
    return offset >= RING_SIZE ? position - RING_SIZE : position;
}

uint8_t* ring_advance(uint8_t* position, int bytes) {
    ptrdiff_t offset = (position - ring_start) + bytes;
    if (offset >= RING_SIZE) {
        offset -= RING_SIZE;
    }
    return ring_start + offset;
}

void reset_ring_state() {
    ring_start = nullptr;
    ring_end = nullptr;
    view_origin = nullptr;
    ring_cursor = nullptr;
}
