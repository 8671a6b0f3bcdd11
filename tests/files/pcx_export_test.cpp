/*
 * Compares the PCX export with a second encoder written here in plain loops. A ring byte holds two
 * gray samples, the low four bits for the upper line and the high four for the lower, so 480 rows
 * of 640 bytes become 960 lines of 1280 pixels. expected_file joins the header to those lines,
 * split into four bit planes and packed by encode_runs, while decode_row_pair goes the other way
 * for tests that look at pixels. The PcxCodec tests work on the header or a single row in memory;
 * the PcxExport tests write files from the ring and also check the screen and the chirps.
 */
#include "files/pcx_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pc/console.hpp"
#include "platform/pc/frame.hpp"
#include "support/files_fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 960;

// The header as the format lays it out, with the palette at 16 and again at 80.
Bytes expected_header(const uint8_t* grays) {
    Bytes header(128, 0);
    // Two-byte values have the low byte first: 0x04FF is 1279 and 0x03BF is 959, the last column
    // and line, and 0x0500 and 0x03C0 are 1280 and 960.
    const uint8_t fixed[] = {10, 5, 1, 1, 0, 0, 0, 0, 0xFF, 0x04, 0xBF, 0x03, 0x00, 0x05, 0xC0, 0x03};
    std::copy(std::begin(fixed), std::end(fixed), header.begin());
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Gray levels run from 0 to 63, and four times that gives 0 to 252 for a byte. The
            // second copy takes bytes 80 to 127 and so ends exactly with the header.
            header[16 + 3 * i + c] = static_cast<uint8_t>(4 * grays[i]);
            header[80 + 3 * i + c] = static_cast<uint8_t>(4 * grays[i]);
        }
    }
    // Four planes, and at 66 the 160 bytes that one plane needs for 1280 pixels. Both lie between
    // the two palettes, the first of which ends at byte 63.
    header[65] = 4;
    header[66] = 160;
    return header;
}

// The picture as the export must see it: 960 lines of 1280 gray levels, each
// received line widened with the means of neighbours, the last pixel's right
// neighbour the line's first sample.
std::vector<std::vector<int>> expected_pixels(const Bytes& screen_order_pairs) {
    std::vector<std::vector<int>> lines;
    for (int row = 0; row < 480; ++row) {
        // Shift 0 comes first, as the low four bits are the upper of the two lines: 0x3F gives 15
        // above and 3 below.
        for (int shift : {0, 4}) {
            std::vector<int> samples(640);
            for (int k = 0; k < 640; ++k) {
                samples[k] = (screen_order_pairs[row * 640 + k] >> shift) & 15;
            }
            std::vector<int> pixels(WIDTH);
            for (int k = 0; k < 640; ++k) {
                pixels[2 * k] = samples[k];
                // The mean is rounded down, so 15 and 0 give 7. The remainder makes sample 639
                // take sample 0 of the same line as its right neighbour.
                pixels[2 * k + 1] = (samples[k] + samples[(k + 1) % 640]) / 2;
            }
            lines.push_back(pixels);
        }
    }
    return lines;
}

// Packs one plane of one line. A run stops at 63, the most that fits in the six bits below 0xC0,
// so 160 equal bytes become runs of 63, 63 and 34. A single byte of 0xC0 or more is written as a
// run of one, since a reader would take it for a count. Because the caller passes one plane at a
// time, no run crosses into the next.
void encode_runs(const Bytes& plane, Bytes& out) {
    size_t i = 0;
    while (i < plane.size()) {
        size_t run = 1;
        while (i + run < plane.size() && run < 63 && plane[i + run] == plane[i]) {
            ++run;
        }
        if (run == 1 && plane[i] < 0xC0) {
            out.push_back(plane[i]);
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(plane[i]);
        }
        i += run;
    }
}

Bytes expected_file(const Bytes& screen_order_pairs, const uint8_t* grays) {
    Bytes file = expected_header(grays);
    for (const std::vector<int>& line : expected_pixels(screen_order_pairs)) {
        for (int p = 0; p < 4; ++p) {
            Bytes plane(160, 0);
            for (int x = 0; x < WIDTH; ++x) {
                if ((line[x] >> p) & 1) {
                    // The leftmost of eight pixels goes to the top bit, and plane 0 holds the
                    // lowest bit of each gray level.
                    plane[x / 8] = static_cast<uint8_t>(plane[x / 8] | (0x80 >> (x % 8)));
                }
            }
            encode_runs(plane, file);
        }
    }
    return file;
}

// Both lines of one row pair read back from its code.
std::vector<std::vector<int>> decode_row_pair(const Bytes& code) {
    Bytes planes;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] >= 0xC0) {
            // A count byte is followed by its value, so the code must not end on a count.
            planes.insert(planes.end(), code[i] & 0x3F, code[i + 1]);
            ++i;
        } else {
            planes.push_back(code[i]);
        }
    }
    std::vector<std::vector<int>> lines(2, std::vector<int>(WIDTH, 0));
    // Two lines of four planes of 160 bytes make 1280. With another total the lines stay all zero,
    // so a wrong length shows up as wrong pixels and nothing is read past the end.
    for (int line = 0; line < 2 && planes.size() == 1280; ++line) {
        for (int p = 0; p < 4; ++p) {
            for (int x = 0; x < WIDTH; ++x) {
                const uint8_t byte = planes[(line * 4 + p) * 160 + x / 8];
                lines[line][x] |= ((byte >> (7 - x % 8)) & 1) << p;
            }
        }
    }
    return lines;
}

Bytes code_of(const Bytes& pairs) {
    uint8_t code[PCX_ROW_PAIR_CODE_MAX];
    // The span covers RING_COLUMNS bytes whatever the vector holds, so pairs must have at least
    // 640.
    const size_t length = encode_row_pair(std::span<const uint8_t, RING_COLUMNS>(pairs.data(), RING_COLUMNS), code);
    return {code, code + length};
}

Bytes repeated(const Bytes& part, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(PcxCodec, HeaderCarriesThePaletteTwice) {
    const uint8_t grays[16] = {63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0};
    uint8_t header[PCX_HEADER_SIZE];
    make_pcx_header(grays, header);
    EXPECT_EQ(Bytes(header, header + 128), expected_header(grays));
    EXPECT_EQ(header[16], 252);
    // Entry 15 begins 45 bytes into the palette, and its gray level is 0.
    EXPECT_EQ(header[16 + 45], 0);
}

TEST(PcxCodec, UniformRowsGiveTheirKnownCode) {
    const Bytes white_plane = {0xFF, 0x00, 0xFF, 0x00, 0xE2, 0x00};
    const Bytes black_plane = {0xFF, 0xFF, 0xFF, 0xFF, 0xE2, 0xFF};
    // Gray level 8 has just its highest bit set, so three planes are all zero and the fourth is
    // all ones.
    Bytes mid_gray_line = repeated(white_plane, 3);
    mid_gray_line.insert(mid_gray_line.end(), black_plane.begin(), black_plane.end());
    EXPECT_EQ(code_of(Bytes(640, 0x00)), repeated(white_plane, 8));
    EXPECT_EQ(code_of(Bytes(640, 0xFF)), repeated(black_plane, 8));
    EXPECT_EQ(code_of(Bytes(640, 0x88)), repeated(mid_gray_line, 2));
}

TEST(PcxCodec, LinesAreWidenedWithTheMeansOfNeighbours) {
    Bytes alternating(640);
    for (int k = 0; k < 640; ++k) {
        alternating[k] = k % 2 == 0 ? 0x3F : 0x30;  // upper line 15, 0, 15, 0 ...; lower line 3
    }
    const auto lines = decode_row_pair(code_of(alternating));
    const std::vector<int> start = {15, 7, 0, 7, 15, 7, 0, 7};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), lines[0].begin()));
    // The line ends with samples 15 and 0: the pixel between them is 7, then comes the 0, and the
    // last pixel is the mean of that 0 and the first sample, 15.
    EXPECT_EQ(std::vector<int>(lines[0].end() - 3, lines[0].end()), (std::vector<int>{7, 0, 7}));
    EXPECT_TRUE(std::all_of(lines[1].begin(), lines[1].end(), [](int v) { return v == 3; }));

    Bytes ends(640, 0x00);
    ends[639] = 0xE0;  // upper line: 0 at the start, 0 at the end; lower: 0 ... 14
    const auto wrapped = decode_row_pair(code_of(ends));
    EXPECT_EQ(wrapped[1][1279], 7);
    EXPECT_EQ(wrapped[1][1278], 14);
    EXPECT_EQ(wrapped[0][1279], 0);
}

TEST(PcxCodec, LoneHighBytesAreWrittenAsRunsOfOne) {
    Bytes pairs(640, 0x00);
    pairs[0] = 0x0F;  // upper line 15, 0, 0 ...: pixels 15, 7, 0 ... 0, and 7 at the end
    const Bytes code = code_of(pairs);
    // The first two pixels, 15 and 7, set the two top bits of each low plane, and that 0xC0 needs
    // a run of one. Then follow 158 zeros as 63, 63 and 32, and 0x01 for the 7 in the last pixel.
    const Bytes low_plane = {0xC1, 0xC0, 0xFF, 0x00, 0xFF, 0x00, 0xE0, 0x00, 0x01};
    // Bit 3 is set in 15 but not in 7, so only the first pixel shows here and 159 zeros follow.
    // Three low planes of 9 code bytes and this one of 7 make the 34 compared below.
    const Bytes plane3 = {0x80, 0xFF, 0x00, 0xFF, 0x00, 0xE1, 0x00};
    Bytes upper_line = repeated(low_plane, 3);
    upper_line.insert(upper_line.end(), plane3.begin(), plane3.end());
    EXPECT_EQ(Bytes(code.begin(), code.begin() + 34), upper_line);
}

using PcxExport = FilesTest;

TEST_F(PcxExport, AClearedRingGivesTheSmallestFile) {
    EXPECT_EQ(export_pcx("GRAY.pcx"), 0);
    const Bytes file = drive.read("GRAY.pcx");
    // 128 bytes of header and 480 row pairs of 48 bytes, each being eight planes of 6.
    ASSERT_EQ(file.size(), 23168u);
    EXPECT_EQ(file, expected_file(Bytes(RING_SIZE, 0x88), gray_table));
    EXPECT_EQ(test_host.chirps, 5);
}

TEST_F(PcxExport, ACraftedRingWithItsOriginMovedGivesTheAlgorithmsBytes) {
    for (int i = 0; i < RING_SIZE; ++i) {
        const int row = i / 640;
        // Three kinds of content: quickly changing bytes down to row 99, runs of 23 equal bytes
        // down to row 299, and one value below that.
        ring_start[i] = static_cast<uint8_t>(row < 100 ? (i * 37) ^ (i >> 9) : row < 300 ? (i / 23) % 256 : 0xC3);
    }
    // Column 17 makes each exported row straddle two ring rows, and row 200 makes the export wrap
    // past the ring's end.
    view_origin = ring_start + 200 * 640 + 17;
    const uint8_t grays[16] = {63, 60, 50, 48, 44, 40, 36, 33, 28, 24, 20, 16, 12, 8, 2, 1};
    for (int i = 0; i < 16; ++i) {
        set_gray_level(i, grays[i]);
    }
    EXPECT_EQ(export_pcx("CHART.pcx"), 0);
    const Bytes file = drive.read("CHART.pcx");
    EXPECT_TRUE(file == expected_file(ring_from(view_origin), grays)) << "file of " << file.size() << " bytes";
    EXPECT_EQ(view_origin, ring_start + 200 * 640 + 17) << "the origin stays";
}

TEST_F(PcxExport, ShowsItsProgressAndTheNameInUpperCase) {
    setfillstyle(EMPTY_FILL, 5);
    EXPECT_EQ(export_pcx("MAP.pcx"), 0);
    EXPECT_STREQ(text_buf, " Compiling file : MAP.PCX");
    EXPECT_TRUE(drive.exists("MAP.pcx"));
    // A copy, because the next lines draw on the live frame. Printing 958 where the progress
    // should already show it must change nothing; 958 is twice 479, the last row pair.
    const Frame shown = frame();
    gotoxy(19, 15);
    console_printf("958");
    EXPECT_TRUE(std::memcmp(&shown, &frame(), sizeof shown) == 0) << "958 after the last row pair";
}

TEST_F(PcxExport, AFileThatCannotBeCreatedDrawsNothing) {
    std::strcpy(image_path, "C:\\NOWHERE\\");
    // The frame is copied before the call, so anything drawn before the file is found impossible
    // to create would show as a difference.
    const Frame before = frame();
    EXPECT_EQ(export_pcx("MAP.pcx"), 1);
    EXPECT_EQ(test_host.chirps, 3);
    EXPECT_TRUE(std::memcmp(&before, &frame(), sizeof before) == 0);
}

}  // namespace
