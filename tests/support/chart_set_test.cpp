// The charts that the decoder's table tests are built on: each what its name says.
#include "support/chart_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

namespace {

// The sum starts from 0.0, so it runs in double. An empty picture would divide zero by zero and
// give NaN.
double mean_gray(const demo::Picture& p) {
    return std::accumulate(p.grays.begin(), p.grays.end(), 0.0) / static_cast<double>(p.grays.size());
}

// Row-major lookup without a range check: x and y must lie inside the picture.
uint8_t at(const demo::Picture& p, int x, int y) { return p.grays[static_cast<size_t>(y) * p.width + x]; }

TEST(ChartSet, EveryChartAtTheSizeAskedUnderItsOwnName) {
    const std::vector<std::string> names = chart_names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const ChartSize size : {ChartSize{}, ChartSize{1810, 64}, ChartSize{905, 7}}) {
        const std::vector<Chart> charts = chart_set(size);
        // Stops the test on a mismatch, since names[i] below relies on equal counts.
        ASSERT_EQ(charts.size(), names.size());
        std::set<std::vector<uint8_t>> pictures;
        for (size_t i = 0; i < charts.size(); ++i) {
            const Chart& chart = charts[i];
            EXPECT_EQ(chart.name, names[i]);
            EXPECT_TRUE(std::all_of(chart.name.begin(), chart.name.end(), [](char c) { return std::islower(c) || c == '_'; }));
            EXPECT_EQ(chart.picture.width, size.width) << chart.name;
            EXPECT_EQ(chart.picture.lines, size.lines) << chart.name;
            demo::Transmission transmission;
            transmission.picture = chart.picture;
            EXPECT_EQ(transmission_fault(transmission), "") << chart.name;
            // A chart drawn alone must have the same grays as in the set, so a seeded one may not
            // depend on what was drawn before it.
            EXPECT_EQ(chart_named(chart.name, size).picture.grays, chart.picture.grays) << chart.name;
            pictures.insert(chart.picture.grays);
        }
        // The set holds grays without names, so two charts that come out identical fail here, even
        // at seven lines.
        EXPECT_EQ(pictures.size(), charts.size());
    }
    EXPECT_TRUE(chart_named("no such chart").picture.grays.empty());
}

TEST(ChartSet, EachChartIsWhatItsNameSays) {
    const auto chart = [](const char* name) { return chart_named(name).picture; };
    const demo::Picture stripes = chart("stripes");
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(at(stripes, x, 150), x % 2 == 0 ? 0 : 255) << x;
    }
    EXPECT_EQ(chart("stripes").grays.size(), 640u * 300u);
    // Each black pixel of the 192000 lowers the mean by 255 / 192000, so a mean above 254.5 leaves
    // room for at most 376 of them, or 41 dots of nine pixels.
    EXPECT_GT(mean_gray(chart("few_dots")), 254.5);
    EXPECT_GT(mean_gray(chart("margin_line")), 250.0);
    EXPECT_EQ(at(chart("margin_line"), 8, 299), 0);
    EXPECT_LT(mean_gray(chart("dark")), 60.0);
    const demo::Picture across = chart("gradient_horizontal");
    const demo::Picture down = chart("gradient_vertical");
    EXPECT_EQ(at(across, 0, 10), 0);
    EXPECT_EQ(at(across, 639, 10), 255);
    EXPECT_EQ(std::set<uint8_t>(across.grays.begin(), across.grays.end()).size(), 256u);
    EXPECT_EQ(at(down, 10, 0), 0);
    EXPECT_EQ(at(down, 10, 299), 255);
    const demo::Picture clouds = chart("clouds");
    EXPECT_GT(std::set<uint8_t>(clouds.grays.begin(), clouds.grays.end()).size(), 200u);
    const demo::Picture blocks = chart("random_blocks");
    std::set<uint8_t> steps(blocks.grays.begin(), blocks.grays.end());
    // Just 16 byte values divide by 17, so 16 distinct grays that pass the next check too are
    // exactly the full set of steps.
    EXPECT_EQ(steps.size(), 16u);
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](uint8_t g) { return g % 17 == 0; }));
    // Every line of the slanted lines crosses each line once or more; the line art's frame is black all round.
    const demo::Picture slanted = chart("slanted_lines");
    for (int y = 0; y < 300; ++y) {
        const auto row = slanted.grays.begin() + y * 640;
        EXPECT_GE(std::count(row, row + 640, 0), 3) << y;
    }
    const demo::Picture art = chart("line_art");
    EXPECT_EQ(at(art, 4, 4), 0);
    EXPECT_EQ(at(art, 635, 295), 0);
    EXPECT_EQ(at(art, 40, 150), 0);
    EXPECT_EQ(at(art, 41, 150), 255);
    const demo::Picture text = chart("text");
    EXPECT_GT(mean_gray(text), 150.0);
    EXPECT_LT(mean_gray(text), 240.0);
    const demo::Picture test = chart("test_chart");
    // Compares the 300 lines of the cut picture with the start of the longer chart, which works
    // because both are 640 pixels wide.
    EXPECT_TRUE(std::equal(test.grays.begin(), test.grays.end(), draw_test_chart(120).begin()));
}

}  // namespace
