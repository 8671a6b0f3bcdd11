#pragma once
// Varied charts for table tests of the decoder: what a station sends, drawn
// to any size. Grays are 0 black .. 255 white; the charts of two tones use only
// 0 and 255, the shaded ones the 16 steps k * 17 unless said otherwise.
//
//     for (const Chart& chart : chart_set()) { ... chart.name, chart.picture ... }
//     const Chart stripes = chart_named("stripes", {640, 120});
//
//     class Charts : public ::testing::TestWithParam<std::string> {};
//     TEST_P(Charts, DecodeStraight) { const Chart chart = chart_named(GetParam()); ... }
//     INSTANTIATE_TEST_SUITE_P(All, Charts, ::testing::ValuesIn(chart_names()),
//                              [](const auto& info) { return info.param; });
//
// The names (letters and underscores, fit for test names):
//   line_art             white, a 3-pixel frame, 1-pixel grid lines every 40 pixels, 2-pixel ones every 160
//   text                 rows of black 8 x 8 lettering on white, at one and two font pixels a pixel
//   stripes              alternating black and white single-pixel columns over the whole page
//   random_blocks        seeded random blocks of the 16 steps, in bands of 16, 8, 4, 2 and 1 pixels
//   gradient_horizontal  black at the left to white at the right, all 256 grays
//   gradient_vertical    black at the top to white at the bottom, all 256 grays
//   slanted_lines        long 1-pixel black lines across the page at several slopes, on white
//   margin_line          nearly empty: white with a 2-pixel black line 8 pixels in from the left
//   few_dots             nearly empty: white with a handful of 3 x 3 black dots
//   dark                 a night chart: black, dim shapes of the three darkest steps, thin white contours
//   clouds               smooth shading of all 256 grays, as a satellite picture has
//   test_chart           the demo's test chart (640 x 960), cut or repeated to the lines, stretched to the width
#include <string>
#include <string_view>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

struct ChartSize {
    int width = 640;
    int lines = 300;
};

struct Chart {
    std::string name;
    demo::Picture picture;
};

std::vector<std::string> chart_names();
std::vector<Chart> chart_set(ChartSize size = {});
// An unknown name gives a chart named "" with an empty picture.
Chart chart_named(std::string_view name, ChartSize size = {});
