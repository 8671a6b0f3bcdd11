/*
 * Checks the compiled fonts through their glyph lookups, and the PSF and Hershey parsers through
 * small inputs built in memory. The two builder functions append a header, the glyph rows and a
 * Unicode table in file order, so a test knows which glyph a character must get. The parser tests
 * first take a valid input and then refuse variants of it, such as a wrong height or a cut end.
 */
#include "platform/pc/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

bool same_rows(const uint8_t* a, const uint8_t* b, int height) { return std::equal(a, a + height, b); }

TEST(CompiledFontsTest, BitmapGlyphsOfKnownCharacters) {
    ASSERT_TRUE(fonts_ready());
    const uint8_t a8[8] = {0x38, 0x6c, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6, 0x00};
    const uint8_t a16[16] = {0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe,
                             0xc6, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(same_rows(font8x8_glyph('A'), a8, 8));
    EXPECT_TRUE(same_rows(font8x16_glyph('A'), a16, 16));
}

TEST(CompiledFontsTest, CharactersWithoutAGlyphShowAsQuestionMark) {
    for (const unsigned char c : {uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0x80}}) {
        EXPECT_TRUE(same_rows(font8x8_glyph(c), font8x8_glyph('?'), 8)) << int(c);
        EXPECT_TRUE(same_rows(font8x16_glyph(c), font8x16_glyph('?'), 16)) << int(c);
        // The addresses are compared, so the fallback has to be the very same glyph object and not
        // an equal copy.
        EXPECT_EQ(&triplex_glyph(c), &triplex_glyph('?')) << int(c);
    }
    // Without this, a font whose glyphs were all alike would pass the loop above.
    EXPECT_FALSE(same_rows(font8x8_glyph('A'), font8x8_glyph('?'), 8));
}

TEST(CompiledFontsTest, TriplexCapitalsSpanCapTopToBaseline) {
    const StrokeGlyph& a = triplex_glyph('A');
    EXPECT_EQ(a.left, -10);
    EXPECT_EQ(a.right, 10);
    ASSERT_FALSE(a.strokes.empty());
    // y grows downward, so the smallest y is the top. Starting both at 0 means the extremes can
    // only move outward from the origin line.
    int top = 0;
    int bottom = 0;
    for (const auto& stroke : a.strokes)
        for (const StrokePoint p : stroke) {
            top = std::min<int>(top, p.y);
            bottom = std::max<int>(bottom, p.y);
        }
    EXPECT_EQ(top, TRIPLEX_CAP_TOP);
    EXPECT_EQ(bottom, TRIPLEX_BASELINE);

    const StrokeGlyph& space = triplex_glyph(' ');
    EXPECT_TRUE(space.strokes.empty());
    EXPECT_EQ(space.right - space.left, 16);
}

// A 256-glyph PSF1 font of 8-row glyphs whose only unicode entries are
// "A" (with a combining sequence that must not count as "B") for glyph 5
// and "?" for glyph 7.
std::vector<uint8_t> small_psf1() {
    std::vector<uint8_t> data = {0x36, 0x04, 0x02, 8};
    for (int glyph = 0; glyph < 256; ++glyph)
        for (int row = 0; row < 8; ++row) data.push_back(static_cast<uint8_t>(glyph));
    // Table values are 16 bits, low byte first: 0x0301 is stored as 01 03.
    auto entry = [&](uint16_t value) {
        data.push_back(static_cast<uint8_t>(value));
        data.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (glyph == 5) {
            entry('A');
            // 0xFFFE opens a sequence that lasts until the 0xFFFF ending this glyph's list.
            entry(0xFFFE);
            entry('B');
            entry(0x0301);
        }
        if (glyph == 7) entry('?');
        // The table is positional: a glyph without characters still needs its terminator, or later
        // lists would belong to the wrong glyphs.
        entry(0xFFFF);
    }
    return data;
}

TEST(PsfParseTest, Psf1TableChoosesTheGlyphsAndTheRestFallBack) {
    const auto data = small_psf1();
    BitmapFont font;
    ASSERT_TRUE(parse_psf(data, 8, font));
    EXPECT_EQ(font.glyph_of['A'][0], 5);
    EXPECT_EQ(font.glyph_of['?'][0], 7);
    EXPECT_EQ(font.glyph_of['B'][0], 7);
    EXPECT_EQ(font.glyph_of[0][0], 7);

    EXPECT_FALSE(parse_psf(data, 16, font));
    // Three bytes less removes the last terminator and half of the one before it.
    EXPECT_FALSE(parse_psf(std::span(data).first(data.size() - 3), 8, font));
}

// A two-glyph PSF2 font with a UTF-8 table: glyph 0 is U+00E9 and "x",
// glyph 1 is "?" followed by a sequence holding "A".
std::vector<uint8_t> small_psf2(uint8_t width) {
    std::vector<uint8_t> data = {0x72, 0xb5, 0x4a, 0x86};
    // Seven 32-bit fields, low byte first, follow the four magic bytes: 4 + 7 * 4 = 32, the header
    // size given in the second field.
    for (uint32_t field : {0u, 32u, 1u, 2u, 8u, 8u, uint32_t{width}})
        for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(field >> shift));
    data.insert(data.end(), 8, 0xAA);
    data.insert(data.end(), 8, 0x55);
    data.insert(data.end(), {0xC3, 0xA9, 'x', 0xFF, '?', 0xFE, 'A', 0xFF});
    return data;
}

TEST(PsfParseTest, Psf2Utf8TableChoosesTheGlyphs) {
    BitmapFont font;
    {
        std::vector<uint8_t> scratch = small_psf2(8);
        ASSERT_TRUE(parse_psf(scratch, 8, font));
        std::fill(scratch.begin(), scratch.end(), uint8_t{0x0F});  // the font keeps its own rows
    }
    EXPECT_EQ(font.glyph_of[0xE9][0], 0xAA);
    EXPECT_EQ(font.glyph_of['x'][0], 0xAA);
    EXPECT_EQ(font.glyph_of['?'][0], 0x55);
    EXPECT_EQ(font.glyph_of['A'][0], 0x55);

    EXPECT_FALSE(parse_psf(small_psf2(16), 8, font));
    const auto data = small_psf2(8);
    EXPECT_FALSE(parse_psf(std::span(data).first(data.size() - 1), 8, font));
}

TEST(HersheyParseTest, PenUpSplitsStrokesAndBoundsComeFirst) {
    std::vector<StrokeGlyph> glyphs;
    // A coordinate is its letter's distance from 'R', so the bounds "MW" are -5 and 5, and "NV" is
    // the point (-4, 4). The count 9 covers the bounds pair, the points and both " R" pen-up
    // pairs.
    ASSERT_TRUE(parse_hershey("    1  9MWRMNV RRMVV RPSTS\r\n\n 3199  1JZ\n", glyphs));
    ASSERT_EQ(glyphs.size(), 2u);
    const StrokeGlyph& a = glyphs[0];
    EXPECT_EQ(a.left, -5);
    EXPECT_EQ(a.right, 5);
    ASSERT_EQ(a.strokes.size(), 3u);
    EXPECT_EQ(a.strokes[0].size(), 2u);
    EXPECT_EQ(a.strokes[0][1].x, -4);
    EXPECT_EQ(a.strokes[0][1].y, 4);
    EXPECT_EQ(a.strokes[2][0].x, -2);
    EXPECT_TRUE(glyphs[1].strokes.empty());

    // The count promises 12 pairs but the line holds three.
    EXPECT_FALSE(parse_hershey("    1 12MWRMNV\n", glyphs));
    EXPECT_FALSE(parse_hershey("    1  xMW\n", glyphs));
}

}  // namespace
