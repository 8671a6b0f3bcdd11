/*
 * Writes text over a filled bar and compares pixels with the font, to show that a character paints
 * its whole 8 by 16 cell and nothing beside it.
 */
#include "platform/pc/console.hpp"

#include <gtest/gtest.h>

#include "platform/pc/fonts.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/graphics.hpp"
#include "support/screen_test.hpp"

namespace {

using Console = ScreenTest;

uint8_t at(int x, int y) { return frame().pixels[y][x]; }

TEST_F(Console, TextPaintsWholeCellsCountedFromOne) {
    setfillstyle(SOLID_FILL, 7);
    bar(0, 0, 100, 100);
    gotoxy(3, 2);
    // Column 3, row 2 begins at pixel (3 - 1) * 8 = 16 across and (2 - 1) * 16 = 16 down.
    console_puts("A");
    console_printf("%d", 7);
    const auto cell_matches = [](int left, int top, unsigned char c) {
        const uint8_t* rows = font8x16_glyph(c);
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 8; ++column) {
                const uint8_t expected = (rows[row] & (0x80 >> column)) ? 15 : 0;
                if (at(left + column, top + row) != expected) return false;
            }
        return true;
    };
    EXPECT_TRUE(cell_matches(16, 16, 'A'));
    EXPECT_TRUE(cell_matches(0, 32, '7'));  // puts moved to the next row, column 1
    // Just right of each cell the bar's colour remains.
    EXPECT_EQ(at(24, 16), 7);
    EXPECT_EQ(at(8, 32), 7);
}

}  // namespace
