#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// What the graphics operations and the text layout share: the drawing state
// (colours, styles, font, justification, viewport) and the primitives that
// put pixels on the frame.
#include <cstdint>

#include "platform/pc/graphics.hpp"

// The colour a drawing starts with: the last one, which the gray palette shows black.
constexpr uint8_t DEFAULT_COLOUR = 15;
constexpr uint16_t SOLID_PATTERN = 0xFFFF;

struct Point {
    int x;
    int y;
};

// Inclusive screen rectangle.
struct Rect {
    int left;
    int top;
    int right;
    int bottom;
};

struct DrawingState {
    uint8_t colour = DEFAULT_COLOUR;
    uint16_t line_pattern = SOLID_PATTERN;
    int line_thickness = NORM_WIDTH;
    int fill_pattern = SOLID_FILL;
    uint8_t fill_colour = DEFAULT_COLOUR;
    int font = DEFAULT_FONT;
    int direction = HORIZ_DIR;
    int text_size = 1;
    int justify_horizontal = LEFT_TEXT;
    int justify_vertical = TOP_TEXT;
    Point origin{0, 0};    // viewport corner on the screen
    Point position{0, 0};  // current position, viewport-relative
};

extern DrawingState drawing;

Point to_screen(int x, int y);
Rect ordered(Point a, Point b);
void fill_solid(Rect r, uint8_t colour);
void draw_line_absolute(Point a, Point b, uint8_t colour, uint16_t pattern, int thickness);
