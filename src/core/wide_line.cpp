#include "core/wide_line.hpp"

void widen_line(std::span<const uint8_t, RING_COLUMNS> levels, std::span<uint8_t, WIDE_LINE_PIXELS> wide) {
    for (int k = 0; k < RING_COLUMNS; ++k) {
        const int right = k + 1 < RING_COLUMNS ? k + 1 : 0;
        wide[static_cast<size_t>(2 * k)] = levels[static_cast<size_t>(k)];
        wide[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>((levels[static_cast<size_t>(k)] + levels[static_cast<size_t>(right)]) >> 1);
    }
}
