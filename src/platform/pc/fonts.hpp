#pragma once
// The fonts compiled into the program: the 8 x 8 bitmap font of graphics text,
// the 8 x 16 bitmap font of console text, and the stroked triplex font.
// Characters without a glyph are shown as '?'.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// 8 row bytes, bit 7 = leftmost pixel.
const uint8_t* font8x8_glyph(unsigned char c);
// 16 row bytes, bit 7 = leftmost pixel.
const uint8_t* font8x16_glyph(unsigned char c);

// A stroked glyph in font units: x grows to the right from the glyph's centre
// line, y grows downward; the pen advances by right - left.
struct StrokePoint {
    int8_t x;
    int8_t y;
};
struct StrokeGlyph {
    int8_t left = 0;
    int8_t right = 0;
    std::vector<std::vector<StrokePoint>> strokes;  // polylines, pen down along each
};

// Font units of the triplex capitals: the top of a capital and the baseline.
constexpr int TRIPLEX_CAP_TOP = -12;
constexpr int TRIPLEX_BASELINE = 9;
constexpr int TRIPLEX_CAP_HEIGHT = TRIPLEX_BASELINE - TRIPLEX_CAP_TOP;

const StrokeGlyph& triplex_glyph(unsigned char c);

// True when all three compiled-in fonts parsed.
bool fonts_ready();

// A bitmap font read from PSF1 or PSF2 data: the glyph rows of every
// character code 0..255, found through the font's unicode table when it has
// one (glyph order need not be ASCII). The font keeps its own copy of the rows,
// so the data may go once it is parsed.
constexpr unsigned TALLEST_GLYPH = 16;
struct BitmapFont {
    unsigned height = 0;
    std::array<std::array<uint8_t, TALLEST_GLYPH>, 256> glyph_of{};
};
// False when the data is no PSF font of 8-pixel-wide glyphs of this height,
// or that height is beyond TALLEST_GLYPH.
bool parse_psf(std::span<const uint8_t> data, unsigned height, BitmapFont& font);

// Glyphs of a Hershey .jhf font, one a line, taken in order for ASCII 32 up.
// False when a line is malformed.
bool parse_hershey(std::string_view text, std::vector<StrokeGlyph>& glyphs);
