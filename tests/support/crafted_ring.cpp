/*
 * Fills the image ring with known pairs and works out pixel by pixel what the screen must then
 * show, to be compared with the frame's real pixels. The fillers write from ring_start, while the
 * expected views read from view_origin through ring_byte_after, so the ring must be allocated and
 * view_origin set before a view is computed. The frame and cross-hair are painted over a copy of
 * such a view, and same_screen compares the result with screen_contents.
 */
#include "support/crafted_ring.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/image_ring.hpp"
#include "platform/pc/frame.hpp"
#include "platform/signal/test_chart.hpp"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;

using Screen = std::vector<uint8_t>;

// The top four bits, turned round: 255 gives 0, 136 gives 7 and 0 gives 15.
uint8_t level_of_chart(uint8_t value) { return static_cast<uint8_t>(15 - (value >> 4)); }

// All four edges are inclusive, so a one-pixel line has left equal to right or top equal to
// bottom.
struct Box {
    int left, top, right, bottom;
};

// `under` with the boxes painted in `colour`, as far as they lie on the screen.
Screen painted(Screen under, std::initializer_list<Box> boxes, uint8_t colour) {
    // Boxes are clipped to the screen, and one wholly outside paints nothing because its loop
    // range is empty.
    for (const Box& b : boxes) {
        for (int y = std::max(b.top, 0); y <= std::min(b.bottom, HEIGHT - 1); ++y) {
            for (int x = std::max(b.left, 0); x <= std::min(b.right, WIDTH - 1); ++x) {
                under[static_cast<size_t>(y * WIDTH + x)] = colour;
            }
        }
    }
    return under;
}

}  // namespace

// 7 is odd, so 256 neighbouring columns hold each byte value once. A row down adds 31: row 1
// starts with the value row 0 has at column 41.
uint8_t varied_pair(int row, int column) { return static_cast<uint8_t>(column * 7 + row * 31); }

void fill_ring(PairPattern pattern) {
    for (int row = 0; row < RING_ROWS; ++row) {
        for (int column = 0; column < RING_COLUMNS; ++column) {
            ring_start[row * RING_COLUMNS + column] = pattern(row, column);
        }
    }
}

void fill_ring_from_chart() {
    const std::vector<uint8_t> chart = draw_test_chart(120);
    for (int row = 0; row < RING_ROWS; ++row) {
        for (int column = 0; column < RING_COLUMNS; ++column) {
            const uint8_t upper = level_of_chart(chart[(2 * row) * CHART_WIDTH + column]);
            const uint8_t lower = level_of_chart(chart[(2 * row + 1) * CHART_WIDTH + column]);
            // The upper line goes in the low four bits: white above black gives 0xF0.
            ring_start[row * RING_COLUMNS + column] = static_cast<uint8_t>(upper | (lower << 4));
        }
    }
}

std::vector<uint8_t> ring_contents() { return {ring_start, ring_start + RING_SIZE}; }

// The sum before the remainder must not be negative, since % would keep the sign and index before
// ring_start.
uint8_t ring_byte_after(const uint8_t* from, long offset) {
    const long index = ((from - ring_start) + offset) % RING_SIZE;
    return ring_start[index];
}

std::vector<uint8_t> expected_full_view() {
    std::vector<uint8_t> colours(WIDTH * HEIGHT);
    for (long k = 0; k < RING_SIZE; ++k) {
        const uint8_t pair = ring_byte_after(view_origin, k);
        // One pixel for each pair, the mean of its two levels rounded down: 0xF0 gives 7.
        colours[static_cast<size_t>(k)] = static_cast<uint8_t>(((pair & 0x0F) + (pair >> 4)) / 2);
    }
    return colours;
}

std::vector<uint8_t> expected_zoom(int x0, int y0) {
    std::vector<uint8_t> colours(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Each pair covers 2 x 2 pixels. From corner (0, 0), pixel (5, 3) takes row 1, column
            // 2, its lower line, averaged with column 3.
            const long offset = static_cast<long>(y0 + y / 2) * RING_COLUMNS + x0 + x / 2;
            const uint8_t own = ring_byte_after(view_origin, offset);
            // In the last column of a row, the next byte is the first of the following row.
            const uint8_t next = ring_byte_after(view_origin, offset + 1);
            const int shift = (y % 2) * 4;  // upper line on the even row, lower on the odd
            const int own_line = (own >> shift) & 0x0F;
            const int next_line = (next >> shift) & 0x0F;
            colours[static_cast<size_t>(y * WIDTH + x)] =
                static_cast<uint8_t>(x % 2 == 0 ? own_line : (own_line + next_line) / 2);
        }
    }
    return colours;
}

Screen with_frame(const Screen& under, int x, int y) {
    const int r = x + 319;
    const int b = y + 239;
    // White goes first, or it would cover the black line. The boxes leave the four outermost
    // corner pixels as they were.
    const Screen white =
        painted(under, {{x, y - 1, r, y + 1}, {r - 1, y, r + 1, b}, {x, b - 1, r, b + 1}, {x - 1, y, x + 1, b}}, 0);
    return painted(white, {{x, y, r, y}, {r, y, r, b}, {x, b, r, b}, {x, y, x, b}}, 15);
}

Screen with_cross(const Screen& under, int x, int y) {
    const Screen white = painted(under, {{x - 8, y - 1, x + 8, y + 1}, {x - 1, y - 8, x + 1, y + 8}}, 0);
    return painted(white, {{x - 7, y, x + 7, y}, {x, y - 7, x, y + 7}}, 15);
}

std::vector<uint8_t> screen_contents() {
    const Frame& f = frame();
    return {&f.pixels[0][0], &f.pixels[0][0] + WIDTH * HEIGHT};
}

void show_screen(const std::vector<uint8_t>& colours) {
    // Copies a full screen whatever the vector's size, so colours must hold at least 640 x 480
    // values.
    std::memcpy(&frame().pixels[0][0], colours.data(), WIDTH * HEIGHT);
}

testing::AssertionResult same_screen(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& wanted) {
    int differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        // The count is tested before it goes up, so only the first difference sets the index; 1285
        // is reported as (5, 2). shown must be at least as long as wanted.
        if (shown[i] != wanted[i] && differing++ == 0) {
            first = i;
        }
    }
    if (differing == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << differing << " pixels differ, the first at (" << first % WIDTH << ", "
                                       << first / WIDTH << "): " << int(shown[first]) << " instead of "
                                       << int(wanted[first]);
}

// The loops run in the order of fill_ring, so from byte 3 on the file equals ring_contents() after
// a fill with the same pattern.
std::vector<uint8_t> fax_file_of(PairPattern pattern) {
    std::vector<uint8_t> bytes = {'F', 'A', 'X'};
    for (int row = 0; row < RING_ROWS; ++row) {
        for (int column = 0; column < RING_COLUMNS; ++column) {
            bytes.push_back(pattern(row, column));
        }
    }
    return bytes;
}
