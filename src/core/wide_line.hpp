#pragma once
// A received line of levels shown twice as wide, as the picture is exported:
// sample k at pixel 2k, and between two samples their mean, rounded down; the
// last pixel takes the line's first sample as its right neighbour.
#include <cstdint>
#include <span>

#include "core/image_ring.hpp"

constexpr int WIDE_LINE_PIXELS = 2 * RING_COLUMNS;

void widen_line(std::span<const uint8_t, RING_COLUMNS> levels, std::span<uint8_t, WIDE_LINE_PIXELS> wide);
