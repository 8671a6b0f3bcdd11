// The measures of a decoded chart: alignment, PSNR, and the column each band starts at.
#include "support/chart_compare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "support/chart_set.hpp"

namespace {

// What a decoder that averages each pixel's span gives when line y stands
// shift(y) pixels to the right along the stream.
template <typename ShiftOf>
demo::Picture shifted(const demo::Picture& sent, ShiftOf shift_of) {
    demo::Picture out = sent;
    const long pixels = static_cast<long>(sent.grays.size());
    for (int y = 0; y < sent.lines; ++y) {
        const double shift = shift_of(y);
        const auto whole = static_cast<long>(std::floor(shift));
        const double f = shift - static_cast<double>(whole);
        for (int x = 0; x < sent.width; ++x) {
            const long i = static_cast<long>(y) * sent.width + x;
            const auto gray = [&](long j) { return j >= 0 && j < pixels ? sent.grays[static_cast<size_t>(j)] : 255; };
            out.grays[static_cast<size_t>(i)] =
                static_cast<uint8_t>(std::lround((1 - f) * gray(i - whole) + f * gray(i - whole - 1)));
        }
    }
    return out;
}

TEST(ChartCompare, TheBestAlignmentAndItsScore) {
    const demo::Picture sent = chart_named("text").picture;
    const ChartScore same = score_chart(sent, sent);
    EXPECT_TRUE(same.compared);
    EXPECT_EQ(same.stream_shift, 0);
    EXPECT_EQ(same.psnr16_db, PERFECT_PSNR_DB);
    EXPECT_EQ(same.psnr256_db, PERFECT_PSNR_DB);
    const ChartScore moved = score_chart(shifted(sent, [](int) { return 2 * 640 - 3; }), sent);
    EXPECT_EQ(moved.row_shift, 2);
    EXPECT_EQ(moved.column_shift, -3);
    EXPECT_EQ(moved.psnr16_db, PERFECT_PSNR_DB);
    // A wide search, as a chart without phasing needs: half a line either way.
    const ChartScore far = score_chart(shifted(sent, [](int) { return 640 + 250; }), sent, 320, 2);
    EXPECT_EQ(far.row_shift, 1);
    EXPECT_EQ(far.column_shift, 250);
    EXPECT_EQ(far.psnr16_db, PERFECT_PSNR_DB);
    // One step off everywhere: 20 log10(15) on the 16 steps.
    const demo::Picture black{640, 10, std::vector<uint8_t>(6400, 0)};
    const demo::Picture step{640, 10, std::vector<uint8_t>(6400, 17)};
    EXPECT_NEAR(score_chart(step, black).psnr16_db, 20 * std::log10(15.0), 1e-9);
    EXPECT_FALSE(score_chart(chart_named("text", {320, 300}).picture, sent).compared);
}

// Bands of a chart shifted by a fraction of a pixel stand at that fraction;
// a slant shows as the change from top to bottom.
TEST(ChartCompare, BandsStandWhereTheyWereShifted) {
    for (const char* name : {"text", "random_blocks", "line_art", "slanted_lines", "clouds", "test_chart"}) {
        const demo::Picture sent = chart_named(name).picture;
        const demo::Picture decoded = shifted(sent, [](int) { return 1.3; });
        // A decoder's own black and white do not move the band.
        demo::Picture grayer = decoded;
        for (uint8_t& g : grayer.grays) {
            g = static_cast<uint8_t>(std::lround(30 + 0.8 * g));
        }
        for (const demo::Picture* picture : {&decoded, static_cast<const demo::Picture*>(&grayer)}) {
            const ChartScore score = score_chart(*picture, sent);
            EXPECT_EQ(score.column_shift, 1) << name;
            int found = 0;
            for (const BandStart& band : band_starts(*picture, sent, score)) {
                if (band.found) {
                    EXPECT_NEAR(band.column, 1.3, 0.05) << name << " line " << band.first_line;
                    ++found;
                }
            }
            EXPECT_GE(found, 10) << name;
        }
        const demo::Picture slanted = shifted(sent, [](int y) { return -0.5 + 2.0 * y / 299.0; });
        const ChartScore slanted_score = score_chart(slanted, sent);
        const Slant slant = slant_of(band_starts(slanted, sent, slanted_score, 8));
        EXPECT_GE(slant.bands, 15) << name;
        EXPECT_NEAR(slant.pixels, 2.0, 0.1) << name;
        EXPECT_NEAR(slant.spread, 2.0 * 280 / 299, 0.15) << name;
    }
}

// Where a band cannot tell its column, it says so: no detail along the
// lines, or stripes that fit as well two pixels further.
TEST(ChartCompare, ABandWithoutDetailTellsNoColumn) {
    for (const char* name : {"gradient_vertical", "stripes"}) {
        const demo::Picture sent = chart_named(name).picture;
        const std::vector<BandStart> bands = band_starts(sent, sent, score_chart(sent, sent));
        EXPECT_EQ(slant_of(bands).bands, 0) << name;
    }
}

// A page that cannot tell its shift (blank paper, under noise that differs from
// shift to shift only by chance) stands where it was decoded, not a row away;
// a few marks on it tell a shift that is there.
TEST(ChartCompare, APageThatCannotTellItsShiftStandsUnshifted) {
    const demo::Picture blank{640, 60, std::vector<uint8_t>(640 * 60, 255)};
    demo::Picture noisy = blank;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (uint8_t& g : noisy.grays) {
        g = static_cast<uint8_t>(std::clamp(std::lround(255 + noise(random)), 0L, 255L));
    }
    const ChartScore score = score_chart(noisy, blank);
    EXPECT_EQ(score.row_shift, 0);
    EXPECT_EQ(score.column_shift, 0);
    demo::Picture marked = blank;
    for (int y = 20; y < 26; ++y) {
        for (int x = 300; x < 306; ++x) {
            marked.grays[static_cast<size_t>(y * 640 + x)] = 0;
        }
    }
    demo::Picture moved = shifted(marked, [](int) { return 640 + 2; });
    for (size_t i = 0; i < moved.grays.size(); ++i) {
        moved.grays[i] = static_cast<uint8_t>(std::min<long>(moved.grays[i], noisy.grays[i]));
    }
    const ChartScore marked_score = score_chart(moved, marked);
    EXPECT_EQ(marked_score.row_shift, 1);
    EXPECT_EQ(marked_score.column_shift, 2);
}

}  // namespace
