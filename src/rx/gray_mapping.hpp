#pragma once
// How a measured signal period becomes a gray level between the black and the
// white edge: linear in frequency, 0 white .. 15 black.
#include <cstdint>

struct GrayMapping {
    uint16_t black_edge;  // periods at or above it are black
    uint16_t white_edge;  // periods at or below it are white
    uint16_t black_freq;  // PIT_CLOCK / black_edge
    uint16_t gray_step;   // frequency width of one level; never 0
};

// The mapping for two edges, with the truncating 16-bit arithmetic the
// receiver has always used. Edges less than 15 Hz apart would give a step of
// 0; the step is then 1, so that no period divides by zero.
GrayMapping make_gray_mapping(uint16_t black_edge, uint16_t white_edge);

uint8_t gray_of_period(const GrayMapping& mapping, uint16_t period_ticks);
