/*
 * Draws with the graphics calls and reads the frame's pixels back to see what changed. Small
 * helpers reduce the frame to a bounding box, a row count, a string of bits or a full copy, and
 * the tests compare those with hand-worked coordinates. The drawing state (colour, fill, line
 * style, viewport, text style) lasts from call to call, so the order of calls within a test
 * matters. Tests that set no colour expect 15, the drawing colour initgraph leaves.
 */
#include "platform/pc/graphics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pc/fonts.hpp"
#include "platform/pc/frame.hpp"
#include "support/case_names.hpp"
#include "support/screen_test.hpp"
#include "support/test_host.hpp"

namespace {

// Edges are inclusive. The box starts inside out, so the first lit pixel sets all four edges, and
// a box that met no pixel still has right < left.
struct Box {
    int left = SCREEN_WIDTH;
    int top = SCREEN_HEIGHT;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < left; }
};

// Takes x first although the array is indexed by row first. Nothing is range-checked, so callers
// must stay on the screen.
uint8_t at(int x, int y) { return frame().pixels[y][x]; }

// Bounding box of every pixel that is not colour 0.
Box lit_box() {
    Box box;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            if (at(x, y) != 0) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

int count_lit_in_row(int y) {
    int count = 0;
    for (int x = 0; x < SCREEN_WIDTH; ++x) count += at(x, y) != 0;
    return count;
}

// Returns a copy, so later drawing does not alter it. The end pointer uses sizeof as an element
// count, which holds because a pixel is one byte.
std::vector<uint8_t> snapshot() {
    const auto& pixels = frame().pixels;
    return {&pixels[0][0], &pixels[0][0] + sizeof pixels};
}

// Every pixel of the rectangle has the colour.
bool filled_with(int left, int top, int right, int bottom, uint8_t colour) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (at(x, y) != colour) return false;
    return true;
}

// Pixels along a run as '1' (lit) and '0', for comparing with line patterns.
std::string run_bits(int x, int y, int step_x, int step_y, int length) {
    std::string bits;
    for (int i = 0; i < length; ++i) bits += at(x + i * step_x, y + i * step_y) != 0 ? '1' : '0';
    return bits;
}

using GraphicsTest = ScreenTest;

TEST(GraphicsStartTest, FailedDisplayReportsTheHostsReasonOnce) {
    ScopedTestHost test_host;
    // The display has to be refused before initgraph runs, so this test sets up its own host
    // instead of using the fixture.
    test_host.display_available = false;
    test_host.display_error = "cannot open display :9";
    EXPECT_GE(registerbgidriver(), 0);
    EXPECT_GE(registerbgifont(), 0);
    int driver = VGA;
    int mode = VGAHI;
    initgraph(&driver, &mode, "");
    // Reading the result also resets it to grOk, so it is kept in a variable for the message
    // lookup; the second read below shows the reset.
    const int result = graphresult();
    EXPECT_EQ(result, grNotDetected);
    EXPECT_STREQ(grapherrormsg(result), "cannot open display :9");
    EXPECT_EQ(graphresult(), grOk);
}

TEST_F(GraphicsTest, InitgraphResetsTheStateAndClearsTheScreen) {
    // Each setting is moved away from its default, and a pixel is lit, so that a reset missed by
    // initgraph shows up below.
    setcolor(5);
    setviewport(10, 20, 639, 479, 0);
    setfillstyle(EMPTY_FILL, 1);
    settextstyle(TRIPLEX_FONT, VERT_DIR, 6);
    bar(0, 0, 100, 100);
    putpixel(1, 1, 9);

    int driver = VGA;
    int mode = VGAHI;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    // The fixture's own opening is the first, this initgraph the second.
    EXPECT_EQ(test_host.displays_opened, 2);
    EXPECT_TRUE(lit_box().empty());
    // Two characters of 8 pixels: the default font is back at size 1.
    EXPECT_EQ(textwidth("AB"), 16);
    bar(0, 0, 3, 3);
    // Colour 15 at the screen's corner shows that the solid fill and the viewport origin were both
    // reset.
    EXPECT_TRUE(filled_with(0, 0, 3, 3, 15));
    // A line whose ends coincide still lights its one pixel.
    line(10, 10, 10, 10);
    EXPECT_EQ(at(10, 10), 15) << "the drawing colour";

    restorecrtmode();
    EXPECT_EQ(test_host.displays_closed, 1);
}

TEST_F(GraphicsTest, PaletteMapsColoursToRegistersWhoseGrayIsSet) {
    palettetype palette{};
    getpalette(&palette);
    // Colour and register numbers differ: colour 6 uses register 20, and colours 8 to 15 use 56 to
    // 63. Gray values must therefore be set through palette.colors, not by colour number.
    const int8_t expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    ASSERT_EQ(palette.size, 16);
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), palette.colors));

    setrgbpalette(palette.colors[6], 40, 40, 40);
    // Only the low six bits of a value count: 71 becomes 71 - 64 = 7.
    setrgbpalette(palette.colors[15], 64 + 7, 64 + 7, 64 + 7);
    EXPECT_EQ(frame().register_gray[20], 40);
    EXPECT_EQ(frame().register_gray[63], 7);
    frame().pixels[0][0] = 6;
    // The lookup takes two steps: pixel 6 leads to register 20, which holds gray 40.
    EXPECT_EQ(screen_gray(frame(), 0, 0), 40);
}

TEST_F(GraphicsTest, BarFillsOnlyWhileBar3dAlsoOutlines) {
    setcolor(5);
    setfillstyle(SOLID_FILL, 2);
    bar(30, 40, 10, 20);  // corners in either order
    EXPECT_TRUE(filled_with(10, 20, 30, 40, 2));
    EXPECT_EQ(lit_box().left, 10);
    EXPECT_EQ(lit_box().bottom, 40);
    // Counts cannot be negative, so a sum of 0 proves that both neighbouring rows are dark.
    EXPECT_EQ(count_lit_in_row(19) + count_lit_in_row(41), 0);

    // With depth 0 and no top, only the front face is drawn: the outline in the drawing colour 5
    // lies on the given corners, and the fill colour 2 shows from one pixel further in.
    bar3d(110, 20, 130, 40, 0, 0);
    EXPECT_TRUE(filled_with(111, 21, 129, 39, 2));
    for (int i = 0; i <= 20; ++i) {
        EXPECT_EQ(at(110 + i, 20), 5);
        EXPECT_EQ(at(110 + i, 40), 5);
        EXPECT_EQ(at(110, 20 + i), 5);
        EXPECT_EQ(at(130, 20 + i), 5);
    }
    EXPECT_TRUE(filled_with(109, 19, 131, 19, 0));
    EXPECT_TRUE(filled_with(131, 19, 131, 41, 0));
}

TEST_F(GraphicsTest, EmptyFillPaintsBackgroundAndWholeScreenBarCoversAll) {
    setfillstyle(SOLID_FILL, 9);
    bar(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
    EXPECT_TRUE(filled_with(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 9));

    // The colour 5 has no effect with an empty fill: the area becomes 0, neither 5 nor the 9 that
    // was there.
    setfillstyle(EMPTY_FILL, 5);
    bar(100, 100, 200, 150);
    EXPECT_TRUE(filled_with(100, 100, 200, 150, 0));
    EXPECT_EQ(at(99, 100), 9);
    EXPECT_EQ(at(201, 150), 9);
}

TEST_F(GraphicsTest, CloseDotFillIsAnchoredToTheScreenNotTheViewport) {
    // One byte per screen row, repeating every 8 rows, with the leftmost pixel in the top bit.
    constexpr uint8_t rows[8] = {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00};
    // A base of 7 reveals whether the gaps between dots are painted 0 or left alone.
    setfillstyle(SOLID_FILL, 7);
    bar(0, 0, 60, 60);
    // Neither offset is a multiple of 8, so a pattern counted from the viewport would land
    // elsewhere. The bar's first row is screen row 5, which is 0x00 and dark; counted from the
    // viewport it would be row 0, 0x88, with dots.
    setviewport(3, 5, 639, 479, 0);
    setfillstyle(CLOSE_DOT_FILL, 15);
    bar(0, 0, 20, 12);
    for (int y = 5; y <= 17; ++y)
        for (int x = 3; x <= 23; ++x) {
            const bool dot = (rows[y % 8] & (0x80 >> (x % 8))) != 0;
            ASSERT_EQ(at(x, y), dot ? 15 : 0) << "at " << x << "," << y;
        }
    // The bar ends at 3 + 20 = 23, so column 24 keeps the earlier fill.
    EXPECT_EQ(at(24, 5), 7);
}

TEST_F(GraphicsTest, DottedLineLightsEveryOtherPixelFromTheSecond) {
    // The pattern is used from bit 0 up. Bit 0 of 0xAAAA is clear, so the first pixel stays dark.
    setlinestyle(USERBIT_LINE, 0xAAAA, NORM_WIDTH);
    line(10, 10, 40, 10);
    EXPECT_EQ(run_bits(10, 10, 1, 0, 31), "0101010101010101010101010101010");
    EXPECT_EQ(count_lit_in_row(9) + count_lit_in_row(11), 0);
}

TEST_F(GraphicsTest, ThickPatternedLinesRepeatThePatternOnThreeParallelRuns) {
    const std::string pattern = "1111011011110110";  // 0x6F6F from bit 0 up
    setlinestyle(USERBIT_LINE, 0x6F6F, THICK_WIDTH);
    // 100 to 131 is 32 pixels, exactly two rounds of the 16-bit pattern, so the repeat is tested
    // as well. The three rows must be in step with each other.
    line(100, 50, 131, 50);
    for (int y = 49; y <= 51; ++y) EXPECT_EQ(run_bits(100, y, 1, 0, 32), pattern + pattern);
    EXPECT_EQ(count_lit_in_row(48) + count_lit_in_row(52), 0);

    line(200, 131, 200, 100);  // drawn upward: the pattern starts at the bottom
    for (int x = 199; x <= 201; ++x) EXPECT_EQ(run_bits(x, 131, 0, -1, 32), pattern + pattern);
    EXPECT_EQ(at(198, 110) + at(202, 110), 0);
}

TEST_F(GraphicsTest, ThickSteepLineIsWidenedAcrossItsMajorAxis) {
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    // The line runs 30 down and 10 across, so y is its major axis and the extra width is added
    // sideways.
    line(300, 100, 310, 130);
    for (int y = 100; y <= 130; ++y) {
        // This must be an ASSERT: the search below has no end of its own and would run past the
        // row if no pixel were lit.
        ASSERT_EQ(count_lit_in_row(y), 3) << "row " << y;
        int first = 0;
        while (at(first, y) == 0) ++first;
        // The sum 30 is 15 + 15, so the three lit pixels are adjacent.
        EXPECT_EQ(at(first + 1, y) + at(first + 2, y), 30) << "row " << y;
    }
    EXPECT_EQ(at(300, 100), 15);
    EXPECT_EQ(at(310, 130), 15);
}

TEST_F(GraphicsTest, LinetoDrawsFromAndKeepsTheCurrentPosition) {
    setcolor(5);
    moveto(10, 100);
    lineto(20, 100);
    // Starts at (20, 100), where the previous lineto ended, so the two lines share that corner.
    lineto(20, 110);
    EXPECT_EQ(run_bits(10, 100, 1, 0, 11), "11111111111");
    EXPECT_EQ(run_bits(20, 100, 0, 1, 11), "11111111111");
    EXPECT_EQ(at(20, 105), 5);
    EXPECT_EQ(count_lit_in_row(111), 0);
}

TEST_F(GraphicsTest, ViewportMovesTheOriginWithoutClipping) {
    setviewport(0, 457, 639, 479, 0);
    // The row is 457 - 10 = 447.
    line(0, -10, 100, -10);  // above the viewport: still drawn
    EXPECT_EQ(run_bits(0, 447, 1, 0, 101), std::string(101, '1'));
    // The row would be 457 + 30 = 487, past the last one. The next call goes off the left edge,
    // where an unchecked write would land at the end of the row above; the bounding box would show
    // either.
    putpixel(5, 30, 15);  // below the frame: dropped
    putpixel(-10, 0, 15);
    const Box lit = lit_box();
    EXPECT_EQ(lit.left, 0) << "nothing lit but the line";
    EXPECT_EQ(lit.right, 100);
    EXPECT_EQ(lit.top, 447);
    EXPECT_EQ(lit.bottom, 447);

    setviewport(0, 200, 639, 456, 0);
    setfillstyle(SOLID_FILL, 4);
    // On the screen the rows run from 200 - 5 = 195 to 500 and the columns from -5 to 10. Only the
    // frame cuts them, not the viewport's bottom at 456.
    bar(-5, -5, 10, 300);  // runs past the viewport and off the frame
    EXPECT_TRUE(filled_with(0, 195, 10, SCREEN_HEIGHT - 1, 4));
    EXPECT_EQ(at(11, 300), 0);

    cleardevice();  // the whole screen, whatever the viewport
    EXPECT_TRUE(lit_box().empty());
}

TEST_F(GraphicsTest, DefaultFontGlyphsScaleBySize) {
    const uint8_t* rows = font8x8_glyph('A');
    outtextxy(100, 100, "A");
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    EXPECT_EQ(textwidth("AB"), 32);
    outtextxy(200, 100, "A");
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const uint8_t expected = (rows[row] & (0x80 >> column)) ? 15 : 0;
            ASSERT_EQ(at(100 + column, 100 + row), expected);
            // At size 2 each font pixel becomes a 2 by 2 block: row 1, column 1 covers (202, 102)
            // to (203, 103).
            ASSERT_TRUE(filled_with(200 + 2 * column, 100 + 2 * row, 201 + 2 * column,
                                    101 + 2 * row, expected));
        }
}

TEST_F(GraphicsTest, TextIsTransparentAndInTheCurrentColour) {
    setfillstyle(SOLID_FILL, 3);
    // The text needs a coloured ground: painted glyph backgrounds would leave pixels of colour 0,
    // which the loop refuses.
    bar(0, 0, 200, 50);
    setcolor(5);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 3);
    outtextxy(10, 10, "W8");
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    outtextxy(100, 10, "W8");
    int text_pixels = 0;
    for (int y = 0; y <= 50; ++y)
        for (int x = 0; x <= 200; ++x) {
            ASSERT_TRUE(at(x, y) == 3 || at(x, y) == 5);
            text_pixels += at(x, y) == 5;
        }
    // Without a lower limit, text that drew nothing at all would pass.
    EXPECT_GT(text_pixels, 50);
}

// Says where the point must move so that justified text covers the same pixels as left-top text.
// Centring takes one half width or height, and right or bottom takes two, the whole of it.
struct JustifyCase {
    int font;
    int size;
    int horizontal;
    int vertical;
    int width_shifts;   // the point moves by this many half text widths...
    int height_shifts;  // ...and half line heights from the left-top point
    int line_height;    // the bitmap cell, or a triplex capital from top to baseline
};

// Googletest finds this by argument type when it prints a case. The name arrays are indexed by the
// justify constants, so their order must match those values.
void PrintTo(const JustifyCase& c, std::ostream* out) {
    constexpr const char* HORIZONTAL[] = {"left", "centre", "right"};
    constexpr const char* VERTICAL[] = {"bottom", "centre", "top"};
    *out << (c.font == TRIPLEX_FONT ? "triplex" : "default") << " size " << c.size << ", "
         << HORIZONTAL[c.horizontal] << " " << VERTICAL[c.vertical];
}

class JustifyTest : public GraphicsTest, public ::testing::WithParamInterface<JustifyCase> {};

TEST_P(JustifyTest, JustifiedTextMatchesLeftTopTextAtTheShiftedPoint) {
    const JustifyCase c = GetParam();
    const char* text = "Rev. 1.07";
    settextstyle(c.font, HORIZ_DIR, c.size);
    // The width depends on the font and size, so it is measured after settextstyle.
    const int width = textwidth(text);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(100, 100, text);
    const auto left_top = snapshot();
    // Two blank screens would also compare equal, so the reference must contain some pixels.
    ASSERT_FALSE(lit_box().empty());

    cleardevice();
    settextjustify(c.horizontal, c.vertical);
    // The default font at size 1 makes the nine characters 72 wide, so right and bottom give the
    // point (100 + 2 * 72 / 2, 100 + 2 * 8 / 2) = (172, 108). Multiplying before dividing keeps
    // two halves of an odd width equal to the whole.
    outtextxy(100 + c.width_shifts * width / 2, 100 + c.height_shifts * c.line_height / 2, text);
    EXPECT_TRUE(snapshot() == left_top);
}

INSTANTIATE_TEST_SUITE_P(
    Justifications, JustifyTest,
    ::testing::Values(JustifyCase{DEFAULT_FONT, 1, CENTER_TEXT, TOP_TEXT, 1, 0, 8},
                      JustifyCase{DEFAULT_FONT, 1, RIGHT_TEXT, BOTTOM_TEXT, 2, 2, 8},
                      JustifyCase{DEFAULT_FONT, 2, RIGHT_TEXT, TOP_TEXT, 2, 0, 16},
                      JustifyCase{DEFAULT_FONT, 2, LEFT_TEXT, CENTER_TEXT, 0, 1, 16},
                      JustifyCase{TRIPLEX_FONT, 3, CENTER_TEXT, TOP_TEXT, 1, 0, 21},
                      JustifyCase{TRIPLEX_FONT, 3, LEFT_TEXT, CENTER_TEXT, 0, 1, 21},
                      JustifyCase{TRIPLEX_FONT, 6, RIGHT_TEXT, BOTTOM_TEXT, 2, 2, 42}),
    NamedByPrintTo());

TEST_F(GraphicsTest, LeftTopTextStartsAtThePointAndFitsItsWidth) {
    outtextxy(100, 100, "HHH");
    const Box box = lit_box();
    EXPECT_GE(box.left, 100);
    // Three 8-pixel cells make the width 24, so the last lit column is at most 123.
    EXPECT_LT(box.right, 100 + textwidth("HHH"));
    EXPECT_GE(box.top, 100);
    EXPECT_LT(box.bottom, 100 + 8) << "within the 8-pixel cell";
}

TEST_F(GraphicsTest, VerticalTextReadsUpwardJustLeftOfAndAboveThePoint) {
    settextstyle(DEFAULT_FONT, VERT_DIR, 1);
    settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
    const char* label = "1200Hz";
    const int length = textwidth(label);
    ASSERT_EQ(length, 48);
    outtextxy(300, 195, label);
    const Box box = lit_box();
    // The point itself is outside the text: the 8-pixel cell covers columns 292 to 299, and the
    // 48-pixel length covers rows 147 to 194.
    EXPECT_GE(box.left, 292);
    EXPECT_LE(box.right, 299);
    EXPECT_GE(box.top, 195 - length);
    EXPECT_LE(box.bottom, 194);

    // Turned counter-clockwise: a glyph's top row lies on the left, its first
    // column at the bottom, and the first character is the lowest.
    const uint8_t* first = font8x8_glyph('1');
    const uint8_t* last = font8x8_glyph('z');
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const auto bit = [&](const uint8_t* rows) -> uint8_t {
                return (rows[row] & (0x80 >> column)) ? 15 : 0;
            };
            ASSERT_EQ(at(292 + row, 194 - column), bit(first));
            // The last of six characters starts five cells, 5 * 8 = 40 pixels, above the first.
            ASSERT_EQ(at(292 + row, 194 - 40 - column), bit(last));
        }
}

// Pairs a text size with the height in pixels expected of a capital, from its top to the baseline.
struct TriplexCase {
    int size;
    int cap_px;
};

void PrintTo(const TriplexCase& c, std::ostream* out) { *out << "size " << c.size; }

class TriplexSizeTest : public GraphicsTest, public ::testing::WithParamInterface<TriplexCase> {};

TEST_P(TriplexSizeTest, CapitalsStandAboutTheirNominalHeightBelowTheTopPoint) {
    const TriplexCase c = GetParam();
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, c.size);
    settextjustify(CENTER_TEXT, TOP_TEXT);
    outtextxy(320, 100, "ZELKORA");
    const Box box = lit_box();
    // Stroked letters do not land on exact pixels at each size, so position, height and centre
    // have small tolerances.
    EXPECT_NEAR(box.top, 100, 1);
    EXPECT_NEAR(box.bottom - box.top, c.cap_px, 2);
    EXPECT_NEAR((box.left + box.right) / 2, 320, 2);
    const int width = textwidth("ZELKORA");
    // Both box edges are inclusive, hence the + 1.
    EXPECT_LE(box.right - box.left + 1, width);
    // Letters with their side bearings: a little wider than tall each.
    EXPECT_GT(width, 7 * c.cap_px * 3 / 4);
    // With capitals of 21 pixels, the two limits for the seven letters are 110 and 220.
    EXPECT_LT(width, 7 * c.cap_px * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(TitleSizes, TriplexSizeTest,
                         ::testing::Values(TriplexCase{2, 15}, TriplexCase{3, 21},
                                           TriplexCase{6, 42}),
                         NamedByPrintTo());

TEST_F(GraphicsTest, SavedBlockPutBackRestoresTheScreenExactly) {
    // Colours 0 to 15 all occur, and direct neighbours differ by 7 across and 3 down (modulo 16),
    // so a block put back one pixel off or with a colour bit lost would not match.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) putpixel(x, y, (x * 7 + y * 3) % 16);
    const auto original = snapshot();

    struct Block {
        int left, top, right, bottom;
    };
    // The blocks start at columns 0, 162 and 600 and are 321, 317 and 40 pixels wide, so starts
    // and widths that are not multiples of 8 are covered, and so is the bottom right corner.
    for (const Block b : {Block{0, 0, 320, 240}, Block{162, 225, 478, 242}, Block{600, 440, 639, 479}}) {
        // imagesize must get the same rectangle as getimage, which writes into this buffer without
        // being told its length.
        std::vector<uint8_t> saved(imagesize(b.left, b.top, b.right, b.bottom));
        getimage(b.left, b.top, b.right, b.bottom, saved.data());
        setfillstyle(SOLID_FILL, 1);
        bar3d(b.left, b.top, b.right, b.bottom, 0, 0);
        putimage(b.left, b.top, saved.data(), COPY_PUT);
        EXPECT_TRUE(snapshot() == original) << "block at " << b.left << "," << b.top;
    }

    // With the origin at row 200, the block covers screen rows 210 to 230. If getimage and
    // putimage ignored the viewport, they would restore rows 10 to 30 and leave the bar's damage
    // in place.
    setviewport(0, 200, 639, 456, 0);
    std::vector<uint8_t> saved(imagesize(10, 10, 50, 30));
    getimage(10, 10, 50, 30, saved.data());
    setfillstyle(SOLID_FILL, 1);
    bar(10, 10, 50, 30);
    putimage(10, 10, saved.data(), COPY_PUT);
    EXPECT_TRUE(snapshot() == original);
}

}  // namespace
