#include "platform/pc/graphics.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/fonts.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/private/drawing.hpp"
#include "platform/host/host.hpp"

namespace {

constexpr uint8_t COLOUR_MASK = 0x0F;
constexpr uint8_t GRAY_MASK = 0x3F;
constexpr uint8_t BACKGROUND = 0;
constexpr int PATTERN_LENGTH = 16;
// The close-dot pattern repeats every 8 x 8 pixels of the screen, bit 7 leftmost.
constexpr uint8_t CLOSE_DOT_ROWS[8] = {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00};
constexpr std::size_t IMAGE_HEADER_BYTES = 4;  // width and height, 16 bits each

int last_result = grOk;
std::string display_error = "graphics display not available";

}  // namespace

DrawingState drawing;

namespace {

bool on_screen(int x, int y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}

void plot_absolute(int x, int y, uint8_t colour) {
    if (on_screen(x, y)) frame().pixels[y][x] = colour;
}

// The part of r on the screen; empty when right < left or bottom < top.
Rect clipped(Rect r) {
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, SCREEN_WIDTH - 1),
            std::min(r.bottom, SCREEN_HEIGHT - 1)};
}

bool is_empty(const Rect& r) { return r.right < r.left || r.bottom < r.top; }

// Dots in the fill colour on colour 0, anchored to the screen so that
// neighbouring bars join seamlessly.
void fill_close_dots(Rect r, uint8_t colour) {
    r = clipped(r);
    Frame& f = frame();
    for (int y = r.top; y <= r.bottom; ++y) {
        const uint8_t row_bits = CLOSE_DOT_ROWS[y % 8];
        for (int x = r.left; x <= r.right; ++x)
            f.pixels[y][x] = (row_bits & (0x80 >> (x % 8))) ? colour : BACKGROUND;
    }
}

void fill_with_style(Rect r) {
    switch (drawing.fill_pattern) {
        case EMPTY_FILL: fill_solid(r, BACKGROUND); break;
        case CLOSE_DOT_FILL: fill_close_dots(r, drawing.fill_colour); break;
        default: fill_solid(r, drawing.fill_colour); break;
    }
}

void draw_styled_line(int x1, int y1, int x2, int y2) {
    draw_line_absolute(to_screen(x1, y1), to_screen(x2, y2), drawing.colour, drawing.line_pattern,
                       drawing.line_thickness);
}

int image_dimension(const uint8_t* header) { return header[0] | header[1] << 8; }

}  // namespace

Point to_screen(int x, int y) { return {x + drawing.origin.x, y + drawing.origin.y}; }

Rect ordered(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void fill_solid(Rect r, uint8_t colour) {
    r = clipped(r);
    if (is_empty(r)) return;
    Frame& f = frame();
    const auto width = static_cast<std::size_t>(r.right - r.left + 1);
    if (width == SCREEN_WIDTH) {
        // Whole rows lie next to each other: one block.
        std::memset(&f.pixels[r.top][0], colour, width * static_cast<std::size_t>(r.bottom - r.top + 1));
        return;
    }
    for (int y = r.top; y <= r.bottom; ++y) std::memset(&f.pixels[y][r.left], colour, width);
}

// Bresenham from a to b in screen coordinates. Pattern bit 0 belongs to the
// first pixel and the pattern repeats every 16 pixels along the line (so the
// dotted 0xAAAA lights the odd columns of a line from column 0, which the
// tuning spectrum never redraws); a thick
// line is the same line three times, side by side across its major axis.
void draw_line_absolute(Point a, Point b, uint8_t colour, uint16_t pattern, int thickness) {
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int step_x = a.x < b.x ? 1 : -1;
    const int step_y = a.y < b.y ? 1 : -1;
    const bool mostly_horizontal = dx >= -dy;
    const int half_width = thickness == THICK_WIDTH ? 1 : 0;
    int error = dx + dy;
    Point p = a;
    for (int index = 0;; ++index) {
        if (pattern & (1u << (index % PATTERN_LENGTH))) {
            for (int offset = -half_width; offset <= half_width; ++offset) {
                if (mostly_horizontal)
                    plot_absolute(p.x, p.y + offset, colour);
                else
                    plot_absolute(p.x + offset, p.y, colour);
            }
        }
        if (p.x == b.x && p.y == b.y) break;
        const int doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            p.x += step_x;
        }
        if (doubled <= dx) {
            error += dx;
            p.y += step_y;
        }
    }
}


int registerbgidriver() { return VGA; }

int registerbgifont() {
    if (fonts_ready()) return TRIPLEX_FONT;
    last_result = grFontNotFound;
    return grFontNotFound;
}

void initgraph(int* driver, int* mode, const char*) {
    std::string error;
    if (!host().open_display(error)) {
        if (!error.empty()) display_error = error;
        last_result = grNotDetected;
        if (driver != nullptr) *driver = grNotDetected;
        return;
    }
    if (driver != nullptr) *driver = VGA;
    if (mode != nullptr) *mode = VGAHI;
    last_result = grOk;
    drawing = DrawingState{};
    cleardevice();
}

int graphresult() {
    const int result = last_result;
    last_result = grOk;
    return result;
}

const char* grapherrormsg(int code) {
    switch (code) {
        case grOk: return "No error";
        case grNotDetected: return display_error.c_str();
        case grFontNotFound: return "Font not found";
        default: return "Graphics error";
    }
}

void restorecrtmode() { host().close_display(); }

void getpalette(palettetype* palette) {
    const Frame& f = frame();
    palette->size = MAXCOLORS + 1;
    for (int colour = 0; colour <= MAXCOLORS; ++colour)
        palette->colors[colour] = static_cast<int8_t>(f.colour_register_of[colour]);
}

// The monitor shows gray only: red, green and blue always come equal.
void setrgbpalette(int colour_register, int red, int, int) {
    frame().register_gray[colour_register & GRAY_MASK] = static_cast<uint8_t>(red & GRAY_MASK);
}

void cleardevice() {
    fill_solid({0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1}, BACKGROUND);
    drawing.position = {0, 0};
}

void putpixel(int x, int y, int colour) {
    const Point p = to_screen(x, y);
    plot_absolute(p.x, p.y, static_cast<uint8_t>(colour & COLOUR_MASK));
}

void setcolor(int colour) { drawing.colour = static_cast<uint8_t>(colour & COLOUR_MASK); }

void setlinestyle(int style, unsigned pattern, int thickness) {
    drawing.line_pattern = style == USERBIT_LINE ? static_cast<uint16_t>(pattern) : SOLID_PATTERN;
    drawing.line_thickness = thickness == THICK_WIDTH ? THICK_WIDTH : NORM_WIDTH;
}

void setfillstyle(int pattern, int colour) {
    drawing.fill_pattern = pattern;
    drawing.fill_colour = static_cast<uint8_t>(colour & COLOUR_MASK);
}

void moveto(int x, int y) { drawing.position = {x, y}; }

void lineto(int x, int y) {
    draw_styled_line(drawing.position.x, drawing.position.y, x, y);
    drawing.position = {x, y};
}

void line(int x1, int y1, int x2, int y2) { draw_styled_line(x1, y1, x2, y2); }

void rectangle(int left, int top, int right, int bottom) {
    draw_styled_line(left, top, right, top);
    draw_styled_line(right, top, right, bottom);
    draw_styled_line(right, bottom, left, bottom);
    draw_styled_line(left, bottom, left, top);
}

void bar(int left, int top, int right, int bottom) {
    fill_with_style(ordered(to_screen(left, top), to_screen(right, bottom)));
}

// The front face is filled and outlined; a depth adds the right side and,
// with topflag, the top, drawn receding up and to the right.
void bar3d(int left, int top, int right, int bottom, int depth, int topflag) {
    const Rect face = ordered({left, top}, {right, bottom});
    bar(face.left, face.top, face.right, face.bottom);
    rectangle(face.left, face.top, face.right, face.bottom);
    if (depth == 0) return;
    const int back_right = face.right + depth;
    const int back_top = face.top - depth;
    draw_styled_line(face.right, face.bottom, back_right, face.bottom - depth);
    draw_styled_line(back_right, face.bottom - depth, back_right, back_top);
    if (topflag != 0) {
        draw_styled_line(face.right, face.top, back_right, back_top);
        draw_styled_line(face.left, face.top, face.left + depth, back_top);
        draw_styled_line(face.left + depth, back_top, back_right, back_top);
    }
}

// Clipping is never switched on here: the viewport only moves the origin.
void setviewport(int left, int top, int right, int bottom, int) {
    drawing.origin = {std::min(left, right), std::min(top, bottom)};
    drawing.position = {0, 0};
}

unsigned imagesize(int left, int top, int right, int bottom) {
    const Rect r = ordered({left, top}, {right, bottom});
    const auto width = static_cast<unsigned>(r.right - r.left + 1);
    const auto height = static_cast<unsigned>(r.bottom - r.top + 1);
    return static_cast<unsigned>(IMAGE_HEADER_BYTES) + width * height;
}

// A missing buffer (an allocation that failed) saves and restores nothing.
void getimage(int left, int top, int right, int bottom, void* buffer) {
    if (buffer == nullptr) return;
    const Rect r = ordered(to_screen(left, top), to_screen(right, bottom));
    auto* out = static_cast<uint8_t*>(buffer);
    const int width = r.right - r.left + 1;
    const int height = r.bottom - r.top + 1;
    out[0] = static_cast<uint8_t>(width);
    out[1] = static_cast<uint8_t>(width >> 8);
    out[2] = static_cast<uint8_t>(height);
    out[3] = static_cast<uint8_t>(height >> 8);
    uint8_t* pixel = out + IMAGE_HEADER_BYTES;
    const Frame& f = frame();
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            *pixel++ = on_screen(x, y) ? f.pixels[y][x] : BACKGROUND;
}

// Only the plain copy is used: the saved block replaces what is on the screen.
void putimage(int left, int top, const void* buffer, int) {
    if (buffer == nullptr) return;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const int width = image_dimension(in);
    const int height = image_dimension(in + 2);
    const uint8_t* pixels = in + IMAGE_HEADER_BYTES;
    const Point corner = to_screen(left, top);
    const Rect visible = clipped({corner.x, corner.y, corner.x + width - 1, corner.y + height - 1});
    if (is_empty(visible)) return;
    Frame& f = frame();
    const auto visible_width = static_cast<std::size_t>(visible.right - visible.left + 1);
    for (int y = visible.top; y <= visible.bottom; ++y) {
        const uint8_t* row = pixels + static_cast<std::size_t>(y - corner.y) * static_cast<std::size_t>(width);
        std::memcpy(&f.pixels[y][visible.left], row + (visible.left - corner.x), visible_width);
    }
}
