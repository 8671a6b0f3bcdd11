// What the window takes from the frame: the bands that changed, widened to scale.
#include "platform/host/private/window_frame.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Beside Band in the global namespace, where gtest looks for it; static keeps it to this file.
static void PrintTo(const Band& band, std::ostream* out) {
    *out << "rows " << band.top << "+" << band.rows << " columns " << band.left << "+" << band.columns;
}

namespace {

// The order of a band's numbers is first row, row count, first column, column count.
constexpr Band WHOLE_SCREEN = {0, SCREEN_HEIGHT, 0, SCREEN_WIDTH};

// A frame with a default palette and a pattern in every row.
std::unique_ptr<Frame> patterned_frame() {
    auto f = std::make_unique<Frame>();
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            f->pixels[y][x] = static_cast<uint8_t>((x + y) % 16);
        }
    }
    // Colour c uses register c, with grays from 63 down to 3 in steps of 4. Registers from 16 up
    // belong to no colour, which the case that changes register 50 relies on.
    for (uint8_t c = 0; c < 16; ++c) {
        f->colour_register_of[c] = c;
        f->register_gray[c] = static_cast<uint8_t>(63 - 4 * c);
    }
    return f;
}

struct ChangeCase {
    const char* what;
    std::function<void(Frame&)> change;
    std::vector<Band> bands;
};

TEST(ShownFrame, ReportsTheBandsThatChangedSinceTheLastTake) {
    const ChangeCase cases[] = {
        {"nothing", [](Frame&) {}, {}},
        {"a pixel written with the colour it had", [](Frame& f) { f.pixels[7][7] = f.pixels[7][7]; }, {}},
        {"the first pixel", [](Frame& f) { f.pixels[0][0] ^= 1; }, {{0, 1, 0, 1}}},
        {"the last pixel", [](Frame& f) { f.pixels[479][639] ^= 1; }, {{479, 1, 639, 1}}},
        {"two pixels of a row and what lies between",
         [](Frame& f) {
             // A row has one span, from its first changed column to its last: 5 to 300 is 300 - 5
             // + 1 = 296 columns, though the pixels between are unchanged.
             f.pixels[10][5] ^= 1;
             f.pixels[10][300] ^= 1;
         },
         {{10, 1, 5, 296}}},
        {"pixels on either side of where words of eight meet",
         [](Frame& f) {
             // Rows 20 and 21 touch and form one band over columns 7 and 8. Row 22 is unchanged,
             // so row 23 begins a band of its own, columns 9 to 14.
             f.pixels[20][7] ^= 1;
             f.pixels[21][8] ^= 1;
             f.pixels[23][9] ^= 1;
             f.pixels[23][14] ^= 1;
         },
         {{20, 2, 7, 2}, {23, 1, 9, 6}}},
        {"rows apart and together, each as wide as its rows' changes",
         [](Frame& f) {
             // Rows 3 to 5 share a band as wide as all their changes together: columns 90 to 120,
             // which is 31.
             f.pixels[3][100] ^= 2;
             f.pixels[4][90] ^= 2;
             f.pixels[5][120] ^= 2;
             f.pixels[9][0] ^= 2;
             f.pixels[9][639] ^= 2;
             f.pixels[200][100] ^= 2;
         },
         {{3, 3, 90, 31}, {9, 1, 0, 640}, {200, 1, 100, 1}}},
        {"a column through every row", [](Frame& f) { for (auto& row : f.pixels) row[320] ^= 4; },
         {{0, SCREEN_HEIGHT, 320, 1}}},
        {"a colour's gray", [](Frame& f) { f.register_gray[5] = 1; }, {WHOLE_SCREEN}},
        {"a colour's register", [](Frame& f) { f.colour_register_of[15] = 40; }, {WHOLE_SCREEN}},
        {"a register no colour uses", [](Frame& f) { f.register_gray[50] = 9; }, {}},
    };
    for (const ChangeCase& c : cases) {
        const std::unique_ptr<Frame> f = patterned_frame();
        ShownFrame shown;
        // This take brings the ShownFrame level with the frame. Without it the next take would
        // report the whole screen and hide what the case changed.
        ASSERT_EQ(shown.take_changes(*f), std::vector<Band>{WHOLE_SCREEN}) << "the first take shows all";
        c.change(*f);
        EXPECT_EQ(shown.take_changes(*f), c.bands) << c.what;
        // A take also records what it reports, so a second one with no change between finds
        // nothing.
        EXPECT_TRUE(shown.take_changes(*f).empty()) << c.what << ": taken once";
    }
}

TEST(ShownFrame, AfterForgettingEveryRowIsNewAgain) {
    const std::unique_ptr<Frame> f = patterned_frame();
    ShownFrame shown;
    shown.take_changes(*f);
    // The frame itself stays as it was, so the whole screen can only come from forgetting.
    shown.forget();
    EXPECT_EQ(shown.take_changes(*f), std::vector<Band>{WHOLE_SCREEN});
    EXPECT_TRUE(shown.take_changes(*f).empty());
}

TEST(ScaleRow, EachPixelBecomesItsColoursValueScaleTimes) {
    ColourPixels values;
    // A different value for each colour, and none equal to the 0xDEAD that marks untouched output.
    for (uint32_t c = 0; c < 16; ++c) values[c] = 0xA000 + c;
    uint8_t row[SCREEN_WIDTH] = {};
    row[0] = 3;
    row[1] = 15;
    row[SCREEN_WIDTH - 1] = 0x1C;  // the writers' upper bits never show
    for (const int scale : {1, 2, 3}) {
        // The whole row, and a single pixel that starts one byte into it, so neither the length
        // nor the start of a part is a round number.
        for (const std::span<const uint8_t> part : {std::span<const uint8_t>(row), std::span<const uint8_t>(row + 1, 1)}) {
            // One element more than the scaled pixels need. It must still hold 0xDEAD afterwards,
            // or scale_row wrote too far.
            std::vector<uint32_t> out(part.size() * scale + 1, 0xDEAD);
            scale_row(part, values, scale, out.data());
            for (std::size_t x = 0; x < part.size() * scale; ++x) {
                // At scale 3, outputs 3 to 5 come from pixel 1. The last pixel, 0x1C, counts as
                // colour 12.
                ASSERT_EQ(out[x], values[part[x / scale] & 0x0F]) << "scale " << scale << " x " << x;
            }
            EXPECT_EQ(out.back(), 0xDEADu) << "scale " << scale << ": nothing past the pixels";
        }
    }
}

}  // namespace
