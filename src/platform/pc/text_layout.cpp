#include "platform/pc/graphics.hpp"

#include <algorithm>
#include <cstring>

#include "platform/pc/fonts.hpp"
#include "platform/pc/private/drawing.hpp"

namespace {

constexpr int MIN_TEXT_SIZE = 1;
constexpr int MAX_TEXT_SIZE = 10;
constexpr int BITMAP_GLYPH_SIZE = 8;
// Height from the top of a triplex capital to the baseline, per text size.
constexpr int TRIPLEX_CAP_PX[MAX_TEXT_SIZE + 1] = {0, 11, 15, 21, 28, 35, 42, 49, 56, 63, 70};

int clamp_text_size(int size) { return std::clamp(size, MIN_TEXT_SIZE, MAX_TEXT_SIZE); }

// n / d rounded to the nearest integer, halves upward, for any sign of n.
int divide_rounded(int n, int d) {
    const int twice = 2 * n + d;
    const int denominator = 2 * d;
    return twice >= 0 ? twice / denominator : -((-twice + denominator - 1) / denominator);
}

int triplex_px(int font_units) {
    return divide_rounded(font_units * TRIPLEX_CAP_PX[drawing.text_size], TRIPLEX_CAP_HEIGHT);
}

int triplex_advance_units(const char* text) {
    int units = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const StrokeGlyph& glyph = triplex_glyph(static_cast<unsigned char>(*c));
        units += glyph.right - glyph.left;
    }
    return units;
}

// What justification centres on or aligns to: the bitmap cell, or a triplex
// capital from its top to the baseline.
int line_height() {
    if (drawing.font == TRIPLEX_FONT) return TRIPLEX_CAP_PX[drawing.text_size];
    return BITMAP_GLYPH_SIZE * drawing.text_size;
}

// Text is laid out in text space: u along the text from its start, v across
// it from the top of the character cell. Vertical text is turned a quarter
// counter-clockwise, so u runs up the screen.
struct TextPlacement {
    Point start;  // screen pixel of u = 0, v = 0
    bool vertical;

    Point at(int u, int v) const {
        return vertical ? Point{start.x + v, start.y - u} : Point{start.x + u, start.y + v};
    }
    // Screen rectangle of the text-space block of side `size` at (u, v).
    Rect block(int u, int v, int size) const {
        return ordered(at(u, v), at(u + size - 1, v + size - 1));
    }
};

// How far the justification moves the text back from the given point:
// none, half or all of the extent.
int justification_shift(int extent, int justification_step) {
    return justification_step == 0 ? 0 : justification_step == 1 ? extent / 2 : extent;
}

TextPlacement place_text(int x, int y, const char* text) {
    const int length = textwidth(text);
    const int height = line_height();
    const Point anchor = to_screen(x, y);
    // Vertical steps run BOTTOM (0), CENTER (1), TOP (2); the shift is
    // measured back from the bottom.
    const int up_from_bottom = 2 - drawing.justify_vertical;
    if (drawing.direction == VERT_DIR) {
        const int column_left = anchor.x - justification_shift(height, drawing.justify_horizontal);
        const int string_top = anchor.y - justification_shift(length, up_from_bottom);
        return {{column_left, string_top + length - 1}, true};
    }
    return {{anchor.x - justification_shift(length, drawing.justify_horizontal),
             anchor.y - justification_shift(height, up_from_bottom)},
            false};
}

void draw_bitmap_text(const TextPlacement& placement, const char* text) {
    const int size = drawing.text_size;
    int u = 0;
    for (const char* c = text; *c != '\0'; ++c, u += BITMAP_GLYPH_SIZE * size) {
        const uint8_t* rows = font8x8_glyph(static_cast<unsigned char>(*c));
        for (int row = 0; row < BITMAP_GLYPH_SIZE; ++row)
            for (int column = 0; column < BITMAP_GLYPH_SIZE; ++column)
                if (rows[row] & (0x80 >> column))
                    fill_solid(placement.block(u + column * size, row * size, size), drawing.colour);
    }
}

void draw_stroked_text(const TextPlacement& placement, const char* text) {
    int pen_units = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const StrokeGlyph& glyph = triplex_glyph(static_cast<unsigned char>(*c));
        auto screen_point = [&](StrokePoint p) {
            return placement.at(triplex_px(pen_units + p.x - glyph.left),
                                triplex_px(p.y - TRIPLEX_CAP_TOP));
        };
        for (const auto& stroke : glyph.strokes) {
            // The first segment is a single point, so a one-point stroke still shows.
            Point from = screen_point(stroke.front());
            for (const StrokePoint& point : stroke) {
                const Point to = screen_point(point);
                draw_line_absolute(from, to, drawing.colour, SOLID_PATTERN, NORM_WIDTH);
                from = to;
            }
        }
        pen_units += glyph.right - glyph.left;
    }
}

}  // namespace

void settextstyle(int font, int direction, int size) {
    drawing.font = font == TRIPLEX_FONT ? TRIPLEX_FONT : DEFAULT_FONT;
    drawing.direction = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
    drawing.text_size = clamp_text_size(size);
}

void settextjustify(int horizontal, int vertical) {
    drawing.justify_horizontal = std::clamp(horizontal, LEFT_TEXT, RIGHT_TEXT);
    drawing.justify_vertical = std::clamp(vertical, BOTTOM_TEXT, TOP_TEXT);
}

void outtextxy(int x, int y, const char* text) {
    if (text == nullptr || *text == '\0') return;
    const TextPlacement placement = place_text(x, y, text);
    if (drawing.font == TRIPLEX_FONT)
        draw_stroked_text(placement, text);
    else
        draw_bitmap_text(placement, text);
}

int textwidth(const char* text) {
    if (drawing.font == TRIPLEX_FONT) return triplex_px(triplex_advance_units(text));
    return BITMAP_GLYPH_SIZE * drawing.text_size * static_cast<int>(std::strlen(text));
}
