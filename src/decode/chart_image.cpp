#include "decode/chart_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/state.hpp"
#include "platform/pc/frame.hpp"

namespace decode {

std::vector<uint8_t> receive_chart(const EdgeLog& log, const ChartTiming& timing, const GrayMapping& mapping) {
    std::vector<uint8_t> levels(static_cast<size_t>(timing.lines) * CHART_COLUMNS);
    const double pixel_ticks = timing.line_ticks / CHART_COLUMNS;
    size_t cursor = 0;
    uint8_t* out = levels.data();
    for (int line = 0; line < timing.lines; ++line) {
        const double start = timing.first_line_start + line * timing.line_ticks;
        for (int col = 0; col < CHART_COLUMNS; ++col) {
            const double read_end = start + (col + PIXEL_READ_POINT) * pixel_ticks;
            const double hz = mean_frequency(log, read_end - pixel_ticks * PIXEL_READ_SPAN, read_end, cursor);
            const long period = hz > 0 ? std::lround(PIT_CLOCK / hz) : 0;
            *out++ = gray_of_period(mapping, static_cast<uint16_t>(std::min(period, long{UINT16_MAX})));
        }
    }
    return levels;
}

std::vector<uint8_t> chart_grays(const std::vector<uint8_t>& levels, int width,
                                 const std::array<uint8_t, GRAY_LEVELS>& table) {
    std::array<uint8_t, GRAY_LEVELS> shown{};
    for (int level = 0; level < GRAY_LEVELS; ++level) {
        shown[static_cast<size_t>(level)] = gray_to_8bit(table[level]);
    }
    const size_t lines = levels.size() / CHART_COLUMNS;
    std::vector<uint8_t> grays(lines * static_cast<size_t>(width));
    std::array<uint8_t, WIDE_LINE_PIXELS> wide{};
    for (size_t line = 0; line < lines; ++line) {
        const uint8_t* source = levels.data() + line * CHART_COLUMNS;
        if (width == WIDE_LINE_PIXELS) {
            widen_line(std::span<const uint8_t, CHART_COLUMNS>(source, CHART_COLUMNS), wide);
            source = wide.data();
        }
        uint8_t* row = grays.data() + line * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            row[x] = shown[source[x] & (GRAY_LEVELS - 1)];
        }
    }
    return grays;
}

}  // namespace decode
