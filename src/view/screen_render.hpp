#pragma once
// The picture on the screen: the pixel writer that reception and both views
// use, the full view from the view origin and the zoom of a 320 x 240 zone.
#include <cstdint>

// The zone that the zoom shows at twice the size, in pixel pairs.
constexpr int ZONE_COLUMNS = 320;
constexpr int ZONE_ROWS = 240;

// Nonzero when the screen no longer shows the full view of the picture, so
// that the next render_view must draw it.
extern uint8_t redraw_pending;

// Pixels of one screen row come in groups of eight, columns 8m .. 8m + 7 in
// order; a group appears whole when its last pixel is plotted. One even and
// one odd row may be open at a time.
void plot_gray(int x, int y, uint8_t gray);

// Redraws the whole screen from view_origin when redraw_pending is set.
void render_view();
// The zone whose top-left pixel pair is ring_view_at(x0, y0), at twice the
// size, both lines of each pair on their own row; leaves redraw_pending set.
void render_zoom(int x0, int y0);

// The mean of a pair's two lines, rounded down: what the full view shows.
constexpr uint8_t pair_mean(uint8_t pair) { return static_cast<uint8_t>(((pair >> 4) + (pair & 0x0F)) >> 1); }

void reset_screen_render_state();
