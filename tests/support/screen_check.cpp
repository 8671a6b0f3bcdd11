#include "support/screen_check.hpp"

#include <algorithm>
#include <cstring>

#include "platform/pc/frame.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/private/drawing.hpp"
#include "support/png_read.hpp"
#include "support/screen_test.hpp"
#include "support/test_host.hpp"

namespace {

constexpr std::array<uint8_t, 16> START_UP_GRAYS = {63, 56, 52, 48, 44, 40, 36, 32,
                                                    28, 24, 20, 16, 12, 8, 4, 0};

// The pixels a text sets, drawn in-process on an empty frame. The test's frame,
// drawing state and host are put back afterwards, so that a check in the middle
// of a test changes nothing under the code it checks.
std::vector<std::pair<int, int>> text_pixels(int x, int y, const std::string& text, TextStyle style) {
    Host& test_host = host();
    const Frame saved_frame = frame();
    const DrawingState saved_drawing = drawing;
    std::vector<std::pair<int, int>> pixels;
    {
        ScopedTestHost reference_host;
        start_graphics();
        settextstyle(style.font, style.direction, style.size);
        settextjustify(style.horizontal, style.vertical);
        setcolor(15);
        outtextxy(x, y, text.c_str());
        for (int py = 0; py < SCREEN_HEIGHT; ++py) {
            for (int px = 0; px < SCREEN_WIDTH; ++px) {
                if (frame().pixels[py][px] == 15) {
                    pixels.emplace_back(px, py);
                }
            }
        }
    }
    frame() = saved_frame;
    drawing = saved_drawing;
    set_host(&test_host);
    return pixels;
}

}  // namespace

bool Screen::all(int left, int top, int right, int bottom, int wanted) const {
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (colour(x, y) != wanted) {
                return false;
            }
        }
    }
    return true;
}

Screen load_screen(const std::string& png_path) { return load_screen(png_path, START_UP_GRAYS); }

Screen load_screen(const std::string& png_path, const std::array<uint8_t, 16>& grays) {
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> gray = read_gray_png(png_path, width, height);
    Screen screen;
    if (width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
        return screen;
    }
    std::array<uint8_t, 256> colour_of;
    colour_of.fill(255);
    for (int c = 15; c >= 0; --c) {
        colour_of[gray_to_8bit(grays[c])] = static_cast<uint8_t>(c);
    }
    screen.colours.reserve(gray.size());
    for (uint8_t value : gray) {
        screen.colours.push_back(colour_of[value]);
    }
    return screen;
}

// Exact: inside the text's bounding box a pixel shows `colour` exactly where the
// glyphs set one, so a text one pixel off, or a box of solid colour, fails.
bool text_at(const Screen& screen, int x, int y, const std::string& text, TextStyle style, int colour) {
    if (screen.colours.empty()) {
        return false;
    }
    const auto pixels = text_pixels(x, y, text, style);
    if (pixels.empty()) {
        return false;
    }
    int left = SCREEN_WIDTH, top = SCREEN_HEIGHT, right = -1, bottom = -1;
    std::vector<bool> set(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, false);
    for (const auto& [px, py] : pixels) {
        set[static_cast<size_t>(py) * SCREEN_WIDTH + px] = true;
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    for (int py = top; py <= bottom; ++py) {
        for (int px = left; px <= right; ++px) {
            const bool wanted = set[static_cast<size_t>(py) * SCREEN_WIDTH + px];
            if ((screen.colour(px, py) == colour) != wanted) {
                return false;
            }
        }
    }
    return true;
}
