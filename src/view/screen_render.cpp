#include "view/screen_render.hpp"

#include <cstring>

#include "core/colours.hpp"
#include "core/image_ring.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/graphics.hpp"
#include "core/day_clock.hpp"

uint8_t redraw_pending;

namespace {

constexpr int GROUP = 8;

// The open group of one row parity, a slot per column of the group. Every
// slot is written again before the group is, so a group left open by a
// restart at column 0 is dropped by the next one.
struct PixelBatch {
    uint8_t colours[GROUP];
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
    batch.colours[x & (GROUP - 1)] = gray;
    if ((x & (GROUP - 1)) == GROUP - 1) {
        write_group(x, y, batch);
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
