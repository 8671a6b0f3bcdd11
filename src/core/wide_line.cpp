/*
 * Doubles a line in one pass, summing neighbours as int so that 255 + 255 cannot wrap.
 */
#include "core/wide_line.hpp"

void widen_line(std::span<const uint8_t, RING_COLUMNS> levels, std::span<uint8_t, WIDE_LINE_PIXELS> wide) {
    for (size_t k = 0; k < levels.size(); ++k) {
        const size_t right = k + 1 < levels.size() ? k + 1 : 0;
        wide[2 * k] = levels[k];
        wide[2 * k + 1] = static_cast<uint8_t>((levels[k] + levels[right]) >> 1);
    }
}
