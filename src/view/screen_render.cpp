#include "view/screen_render.hpp"

#include <cstring>
#include <initializer_list>

#include "core/colours.hpp"
#include "core/image_ring.hpp"
#include "platform/frame.hpp"
#include "platform/graphics.hpp"
#include "rx/edge_timing.hpp"

uint8_t redraw_pending;

namespace {

constexpr int GROUP = 8;
constexpr uint8_t FIRST_PIXEL_MASK = 0x80;

// The open group of one row parity: its colours so far, and the bit the next
// pixel takes (0x80 for the first of a group, 0 before the first use).
struct PixelBatch {
    uint8_t colours[GROUP];
    uint8_t mask;
};

PixelBatch odd_rows;   // batch A
PixelBatch even_rows;  // batch B

void write_group(int x, int y, const PixelBatch& batch) {
    std::memcpy(&frame().pixels[y][x - (GROUP - 1)], batch.colours, GROUP);
}

// The library's clear; the pixel first hands the adapter back to the library
// after direct writes, as the planar writer needs on the PC.
void clear_screen() {
    putpixel(0, 0, WHITE);
    cleardevice();
}

}  // namespace

void plot_gray(int x, int y, uint8_t gray) {
    PixelBatch& batch = (y & 1) != 0 ? odd_rows : even_rows;
    if (batch.mask == 0) {
        batch.mask = FIRST_PIXEL_MASK;
    }
    batch.colours[x & (GROUP - 1)] = gray;
    batch.mask = static_cast<uint8_t>(batch.mask >> 1);
    if ((x & (GROUP - 1)) == GROUP - 1) {
        write_group(x, y, batch);
        std::memset(batch.colours, 0, GROUP);
        batch.mask = FIRST_PIXEL_MASK;
    }
}

void drop_open_groups() {
    for (PixelBatch* batch : {&odd_rows, &even_rows}) {
        std::memset(batch->colours, 0, GROUP);
        batch->mask = FIRST_PIXEL_MASK;
    }
}

// Nothing else runs while the picture is drawn; the clock is set right afterwards.
void render_view() {
    ring_cursor = view_origin;
    if (redraw_pending == 0) {
        return;
    }
    clear_screen();
    redraw_pending = 0;
    for (int row = 0; row < RING_ROWS; ++row) {
        for (int column = 0; column < RING_COLUMNS; ++column) {
            const uint8_t pair = *ring_cursor;
            ring_cursor = ring_next(ring_cursor);
            plot_gray(column, row, pair_mean(pair));
        }
    }
    clock_resync();
}

void render_zoom(int x0, int y0) {
    uint8_t* p = ring_view_at(x0, y0);
    clear_screen();
    for (int r = 0; r < 2 * ZONE_ROWS; r += 2) {
        uint8_t* q = p;
        for (int k = 0; k < ZONE_COLUMNS; ++k) {
            uint8_t* partner = ring_next(q);
            const uint8_t b0 = *q;
            const uint8_t b1 = *partner;
            plot_gray(2 * k, r, b0 & 0x0F);
            plot_gray(2 * k, r + 1, static_cast<uint8_t>(b0 >> 4));
            plot_gray(2 * k + 1, r, static_cast<uint8_t>(((b0 & 0x0F) + (b1 & 0x0F)) >> 1));
            plot_gray(2 * k + 1, r + 1, static_cast<uint8_t>(((b0 & 0xF0) + (b1 & 0xF0)) >> 5));
            q = partner;
        }
        p = ring_advance(p, RING_COLUMNS);
    }
    clock_resync();
    redraw_pending = 1;
}

void reset_screen_render_state() {
    redraw_pending = 0;
    odd_rows = {};
    even_rows = {};
}
