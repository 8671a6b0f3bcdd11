#pragma once
// A received chart as a picture: one gray level per pixel of every line, then
// 8-bit grays through the gray table, 640 or 1280 wide (widened as the PCX export does).
#include <array>
#include <cstdint>
#include <vector>

#include "core/fax_standard.hpp"
#include "core/wide_line.hpp"
#include "decode/edge_log.hpp"
#include "rx/gray_mapping.hpp"

namespace decode {

constexpr int CHART_COLUMNS = RING_COLUMNS;  // the receiver's line

struct ChartTiming {
    double first_line_start;  // ticks
    double line_ticks;
    int lines;
};

// A pixel's level is the mean frequency measured over half a pixel that ends
// 0.8 of the way through it: the detector lags the signal by about half a
// period, and a shorter mean blurs less, a longer one is quieter.
constexpr double PIXEL_READ_POINT = 0.8;
constexpr double PIXEL_READ_SPAN = 0.5;

// lines x 640 gray levels, 0 white .. 15 black.
std::vector<uint8_t> receive_chart(const EdgeLog& log, const ChartTiming& timing, const GrayMapping& mapping);

// The picture as 8-bit grays at a width of 640 or 1280, each level shown as the gray table shows it.
std::vector<uint8_t> chart_grays(const std::vector<uint8_t>& levels, int width,
                                 const std::array<uint8_t, GRAY_LEVELS>& gray_table);

}  // namespace decode
