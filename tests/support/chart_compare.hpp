#pragma once
// A decoded chart set against the chart that was sent: the best alignment,
// the PSNR, and where each band of lines starts, to a fraction of a pixel, for
// how straight the chart stands.
//
//     const demo::Picture decoded = read_chart_png(path("chart.png"));   // or PngGrays::gray_table
//     const ChartScore score = score_chart(decoded, chart.picture);
//     EXPECT_GE(score.psnr16_db, 28) << chart.name;
//     const std::vector<BandStart> bands = band_starts(decoded, chart.picture, score);
//     const Slant slant = slant_of(bands);
//     EXPECT_LE(std::abs(slant.pixels), 0.5);    // top to bottom
//     EXPECT_LE(slant.spread, 0.5);              // every band at the same column
//
// Both pictures are 0 black .. 255 white and must be as wide as each other.
// Shifts are along the stream of lines: a picture shifted right by a column
// brings the last pixel of each line to the start of the next one, as a late
// line start does.
#include <span>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

// How a chart PNG holds its grays: straight, or through the receiver's default
// gray table of 16 levels (level 0 white .. 15 black), read back as k * 17.
enum class PngGrays { linear, gray_table };

// An 8-bit gray PNG; an empty picture when it cannot be read.
demo::Picture read_chart_png(const std::string& path, PngGrays grays = PngGrays::linear);

// The same picture in the 16 steps, each gray to its nearest k * 17.
demo::Picture as_16_steps(const demo::Picture& picture);

struct ChartScore {
    bool compared = false;  // false when the widths differ or nothing overlaps
    // Decoded pixel (x + column_shift, y + row_shift) shows sent pixel (x, y).
    int column_shift = 0;
    int row_shift = 0;
    long stream_shift = 0;  // row_shift * width + column_shift
    double psnr16_db = 0;   // on the 0..15 scale, each gray to its nearest step
    double psnr256_db = 0;  // on the 0..255 scale
    long pixels = 0;        // compared: the decoded pixels that fall on the sent chart
};

// The best alignment within the shifts given, by the least squared error (the nearest to none of those
// that fit within 2 % of it, as a chart that cannot tell its shift fits many), and
// its PSNRs; a perfect match scores PERFECT_PSNR_DB.
constexpr double PERFECT_PSNR_DB = 99.0;
ChartScore score_chart(const demo::Picture& decoded, const demo::Picture& sent, int max_column_shift = 8,
                       int max_row_shift = 4);

// Where a band of decoded lines stands against the sent chart: column is the
// shift, in pixels, of what the band shows (as column_shift, with the fraction
// that a decoder averaging each pixel's span gives). found is false where the
// band has too little detail along its lines to tell, or could stand at
// shifts two pixels or more apart (as single-pixel stripes could). Sharp
// charts tell it within a hundredth of a pixel; smooth ones (clouds) within
// a few hundredths, as 8-bit grays round their slopes.
struct BandStart {
    int first_line = 0;
    int lines = 0;
    double column = 0;
    bool found = false;
};
std::vector<BandStart> band_starts(const demo::Picture& decoded, const demo::Picture& sent, const ChartScore& alignment,
                                   int band_lines = 16, int max_column_shift = 4);

struct Slant {
    double pixels = 0;  // the fitted change of column from the first decoded line to the last
    double spread = 0;  // the widest and the narrowest band column apart
    int bands = 0;      // found bands it rests on
    int lines_spanned = 0;  // from the middle of the first of them to the middle of the last
};
Slant slant_of(std::span<const BandStart> bands);
