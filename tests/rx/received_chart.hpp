#pragma once
// How well a received demo chart came through: the picture in the ring
// against what a perfect receiver of the same edges would have stored, once
// the chart's offset in the received stream is found.
#include <array>
#include <cstdint>
#include <vector>

struct ChartFigures {
    int line_offset = 0;    // received lines before the chart's first line
    int column_offset = 0;  // columns the received lines start after the sent ones
    double exact_share = 0;  // received levels equal to the perfect receiver's
    double psnr_db = 0;      // on the 0..15 scale
    std::array<int, 16> wedge{};           // median received level of each step
    std::array<int, 16> wedge_expected{};  // the perfect receiver's level of each step
    // Where the received picture crosses the middle between the two levels of
    // every sharp step along a line, after the sent step, in pixels on average:
    // steps from dark to light, and from light to dark. A receiver that delays
    // all grays alike gives the two the same.
    double dark_to_light_lag = 0;
    double light_to_dark_lag = 0;
};

// The 960 received lines of the ring, line 2r from the low nibbles of row r.
std::vector<uint8_t> ring_lines();

// The levels the demo's chart at `lpm` gives through a perfect receiver with
// these edges: each sent frequency's period, binned as reception bins it.
std::vector<uint8_t> perfect_chart(uint16_t lpm, uint16_t black_edge_ticks, uint16_t white_edge_ticks);

ChartFigures measure_chart(const std::vector<uint8_t>& received, const std::vector<uint8_t>& perfect);

// The chart's left frame line: in each band of 20 lines (640 levels each, dark
// the higher), the darkest of the first 60 columns. A band where lettering
// outweighs it says nothing, so the medians of the upper and the lower half of
// the bands are compared.
struct FrameLine {
    int column;  // in the upper half
    int lean;    // columns it moves to the right from the upper half to the lower
};
FrameLine left_frame_line(const std::vector<uint8_t>& lines, int first, int count);
