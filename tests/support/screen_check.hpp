#pragma once
// What a test sees of a snapped screen: colour numbers, read back through the
// start-up palette, and where a text must have left its glyph pixels.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Screen {
    std::vector<uint8_t> colours;  // 640 x 480, row-major; 255 where no start-up gray matches
    int colour(int x, int y) const { return colours[static_cast<size_t>(y) * 640 + x]; }
    bool all(int left, int top, int right, int bottom, int colour) const;
};

// A snap written with the start-up gray table (or the given one).
Screen load_screen(const std::string& png_path);
Screen load_screen(const std::string& png_path, const std::array<uint8_t, 16>& grays);

struct TextStyle {
    int font = 0;
    int direction = 0;
    int size = 1;
    int horizontal = 0;  // left
    int vertical = 2;    // top
};

// True when every pixel that the text draws at (x, y) shows `colour`.
bool text_at(const Screen& screen, int x, int y, const std::string& text, TextStyle style = {},
             int colour = 15);
