#pragma once
// The screen as the hosts show it: colour numbers per pixel and the colour
// registers that turn them into gray levels 0..63.
#include <cstdint>

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int COLOUR_REGISTERS = 64;

struct Frame {
    uint8_t pixels[SCREEN_HEIGHT][SCREEN_WIDTH];   // colour numbers 0..15
    uint8_t colour_register_of[16];                // palette: colour -> register
    uint8_t register_gray[COLOUR_REGISTERS];       // register -> brightness 0..63
};

Frame& frame();

// Brightness 0..63 that the monitor shows at (x, y).
inline uint8_t screen_gray(const Frame& f, int x, int y) {
    return f.register_gray[f.colour_register_of[f.pixels[y][x] & 0x0F]];
}

// 0..63 brightness to the 0..255 of an 8-bit display.
inline uint8_t gray_to_8bit(uint8_t gray) {
    return static_cast<uint8_t>((gray << 2) | (gray >> 4));
}
