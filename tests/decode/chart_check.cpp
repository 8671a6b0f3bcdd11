#include "decode/chart_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/test_chart.hpp"
#include "support/png_read.hpp"

namespace {

constexpr int LEVELS = 16;
constexpr int MAX_LINE_OFFSET = 4;
constexpr int MAX_COLUMN_OFFSET = 6;
constexpr int BAND_LINES = 64;
constexpr int WEDGE_MARGIN = 4;

// The default gray table: level i at brightness 4 (15 - i), level 0 full white.
uint8_t shown_8bit(int level) {
    const int brightness = level == 0 ? 63 : 4 * (15 - level);
    return static_cast<uint8_t>((brightness << 2) | (brightness >> 4));
}

struct Score {
    double squared_error = 0;
    long count = 0;
};

Score compare(const DecodedChart& d, const std::vector<uint8_t>& expected, int line_offset, int column_offset,
              int first_line, int end_line) {
    Score score;
    for (int line = std::max(first_line, -line_offset); line < end_line && line + line_offset < d.lines; ++line) {
        for (int col = std::max(0, -column_offset); col < CHART_WIDTH && col + column_offset < d.width; ++col) {
            const int a = d.levels[static_cast<size_t>((line + line_offset) * d.width + col + column_offset)];
            const int b = expected[static_cast<size_t>(line * CHART_WIDTH + col)];
            score.squared_error += (a - b) * (a - b);
            ++score.count;
        }
    }
    return score;
}

double mean_error(const Score& s) { return s.count > 0 ? s.squared_error / static_cast<double>(s.count) : std::numeric_limits<double>::max(); }

}  // namespace

DecodedChart read_decoded_chart(const std::string& path) {
    DecodedChart chart;
    const std::vector<uint8_t> grays = read_gray_png(path, chart.width, chart.lines);
    uint8_t level_of[256];
    std::fill(std::begin(level_of), std::end(level_of), uint8_t{255});
    for (int level = 0; level < LEVELS; ++level) {
        level_of[shown_8bit(level)] = static_cast<uint8_t>(level);
    }
    for (const uint8_t g : grays) {
        chart.levels.push_back(level_of[g]);
    }
    return chart;
}

std::vector<uint8_t> expected_levels(uint16_t lpm) {
    std::vector<uint8_t> levels = draw_test_chart(lpm);
    for (uint8_t& v : levels) {
        v = static_cast<uint8_t>(15 - (v * 15 + CHART_WHITE / 2) / CHART_WHITE);
    }
    return levels;
}

ChartMatch match_test_chart(const DecodedChart& d, uint16_t lpm) {
    const std::vector<uint8_t> expected = expected_levels(lpm);
    ChartMatch best;
    double best_error = std::numeric_limits<double>::max();
    for (int dy = -MAX_LINE_OFFSET; dy <= MAX_LINE_OFFSET; ++dy) {
        for (int dx = -MAX_COLUMN_OFFSET; dx <= MAX_COLUMN_OFFSET; ++dx) {
            const double error = mean_error(compare(d, expected, dy, dx, 0, CHART_LINES));
            if (error < best_error) {
                best_error = error;
                best.line_offset = dy;
                best.column_offset = dx;
            }
        }
    }
    best.psnr_db = 10 * std::log10(15.0 * 15.0 / std::max(best_error, 1e-9));
    int lowest = MAX_COLUMN_OFFSET;
    int highest = -MAX_COLUMN_OFFSET;
    for (int first = 0; first + BAND_LINES <= CHART_LINES; first += BAND_LINES) {
        int band_best = 0;
        double band_error = std::numeric_limits<double>::max();
        for (int dx = -MAX_COLUMN_OFFSET; dx <= MAX_COLUMN_OFFSET; ++dx) {
            const double error = mean_error(compare(d, expected, best.line_offset, dx, first, first + BAND_LINES));
            if (error < band_error) {
                band_error = error;
                band_best = dx;
            }
        }
        lowest = std::min(lowest, band_best);
        highest = std::max(highest, band_best);
    }
    best.shift_spread = highest - lowest;
    for (int step = 0; step < WEDGE_STEPS; ++step) {
        int counts[LEVELS] = {};
        const int left = WEDGE_LEFT + step * WEDGE_STEP_WIDTH;
        for (int line = WEDGE_TOP + WEDGE_MARGIN; line <= WEDGE_BOTTOM - WEDGE_MARGIN; ++line) {
            for (int col = left + WEDGE_MARGIN; col < left + WEDGE_STEP_WIDTH - WEDGE_MARGIN; ++col) {
                const int y = line + best.line_offset;
                const int level = y >= 0 && y < d.lines ? d.levels[static_cast<size_t>(y * d.width + col + best.column_offset)] : 0;
                best.wedge_wrong += level != 15 - step ? 1 : 0;
                counts[level & (LEVELS - 1)] += 1;
            }
        }
        best.wedge_steps += std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts) == 15 - step ? 1 : 0;
    }
    return best;
}
