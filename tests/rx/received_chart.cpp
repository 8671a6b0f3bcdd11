#include "rx/received_chart.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/demo_transmitter.hpp"
#include "platform/test_chart.hpp"
#include "rx/gray_mapping.hpp"

namespace {

constexpr int LINES = CHART_LINES;
constexpr int COLUMNS = CHART_WIDTH;
constexpr int LONGEST_LINE_OFFSET = 40;
constexpr int LONGEST_COLUMN_OFFSET = 40;
constexpr int WEDGE_MARGIN = 6;

// The sent pixel that received pixel (line, column) shows, or -1 outside the chart.
long sent_index(int line, int column, int line_offset, int column_offset) {
    const long index = static_cast<long>(line - line_offset) * COLUMNS + column - column_offset;
    return index >= 0 && index < static_cast<long>(LINES) * COLUMNS ? index : -1;
}

long matches(const std::vector<uint8_t>& received, const std::vector<uint8_t>& perfect, int line_offset,
             int column_offset, int line_step) {
    long count = 0;
    for (int line = 0; line < LINES; line += line_step) {
        for (int column = 0; column < COLUMNS; ++column) {
            const long sent = sent_index(line, column, line_offset, column_offset);
            count += sent >= 0 && received[static_cast<size_t>(line) * COLUMNS + column] == perfect[sent];
        }
    }
    return count;
}

}  // namespace

std::vector<uint8_t> ring_lines() {
    std::vector<uint8_t> lines(static_cast<size_t>(LINES) * COLUMNS);
    for (int r = 0; r < RING_ROWS; ++r) {
        for (int c = 0; c < RING_COLUMNS; ++c) {
            const uint8_t pair = *ring_row_at(r, c);
            lines[static_cast<size_t>(2 * r) * COLUMNS + c] = pair & 0x0F;
            lines[static_cast<size_t>(2 * r + 1) * COLUMNS + c] = pair >> 4;
        }
    }
    return lines;
}

std::vector<uint8_t> perfect_chart(uint16_t lpm_sent, uint16_t black_edge_ticks, uint16_t white_edge_ticks) {
    const GrayMapping mapping = make_gray_mapping(black_edge_ticks, white_edge_ticks);
    std::vector<uint8_t> chart = draw_test_chart(lpm_sent);
    for (uint8_t& g : chart) {
        g = gray_of_period(mapping, static_cast<uint16_t>(std::lround(PIT_CLOCK / gray_frequency_hz(g))));
    }
    return chart;
}

ChartFigures measure_chart(const std::vector<uint8_t>& received, const std::vector<uint8_t>& perfect) {
    ChartFigures f;
    long best = -1;
    // Every fourth line finds the offset; all lines give the figures.
    for (int d = 0; d <= LONGEST_LINE_OFFSET; ++d) {
        for (int e = -LONGEST_COLUMN_OFFSET; e <= LONGEST_COLUMN_OFFSET; ++e) {
            const long m = matches(received, perfect, d, e, 4);
            if (m > best) {
                best = m;
                f.line_offset = d;
                f.column_offset = e;
            }
        }
    }
    long compared = 0;
    long exact = 0;
    double squared = 0;
    for (int line = 0; line < LINES; ++line) {
        for (int column = 0; column < COLUMNS; ++column) {
            const long sent = sent_index(line, column, f.line_offset, f.column_offset);
            if (sent < 0) {
                continue;
            }
            const int diff = received[static_cast<size_t>(line) * COLUMNS + column] - perfect[sent];
            ++compared;
            exact += diff == 0;
            squared += diff * diff;
        }
    }
    f.exact_share = static_cast<double>(exact) / static_cast<double>(compared);
    const double mse = squared / static_cast<double>(compared);
    f.psnr_db = mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(15.0 * 15.0 / mse);
    for (int s = 0; s < WEDGE_STEPS; ++s) {
        std::vector<uint8_t> levels;
        const int left = WEDGE_LEFT + s * WEDGE_STEP_WIDTH + WEDGE_MARGIN;
        for (int line = WEDGE_TOP + WEDGE_MARGIN; line <= WEDGE_BOTTOM - WEDGE_MARGIN; ++line) {
            for (int column = left; column < left + WEDGE_STEP_WIDTH - 2 * WEDGE_MARGIN; ++column) {
                const long at = static_cast<long>(line + f.line_offset) * COLUMNS + column + f.column_offset;
                levels.push_back(received[static_cast<size_t>(at)]);
            }
        }
        std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
        f.wedge[s] = levels[levels.size() / 2];
        f.wedge_expected[s] = perfect[static_cast<size_t>((WEDGE_TOP + WEDGE_BOTTOM) / 2) * COLUMNS + left];
    }
    return f;
}
