#include "decode/chart_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/signal/test_chart.hpp"
#include "support/png_read.hpp"

namespace {

constexpr int LEVELS = 16;
constexpr int MAX_COLUMN_OFFSET = 6;
constexpr int BAND_LINES = 64;
constexpr int WEDGE_MARGIN = 4;

// The default gray table: level i at brightness 4 (15 - i), level 0 full white.
uint8_t shown_8bit(int level) {
    const int brightness = level == 0 ? 63 : 4 * (15 - level);
    // Six bits become eight by repeating the top two, so 63 gives 255 and 0 stays 0; level 1, at
    // brightness 56, gives 224 + 3 = 227.
    return static_cast<uint8_t>((brightness << 2) | (brightness >> 4));
}

struct Score {
    double squared_error = 0;
    long count = 0;
};

// Decoded lines first_line, first_line + line_step ... up to end_line, against the chart at a stream offset.
Score compare(const DecodedChart& d, const std::vector<uint8_t>& expected, int offset, int first_line, int end_line,
              int line_step = 1) {
    Score score;
    const long chart_pixels = static_cast<long>(expected.size());
    for (int line = first_line; line < end_line && line < d.lines; line += line_step) {
        for (int col = 0; col < CHART_WIDTH; ++col) {
            const long at = static_cast<long>(line) * CHART_WIDTH + col + offset;
            if (at < 0 || at >= chart_pixels) {
                continue;
            }
            const int a = d.levels[static_cast<size_t>(line * d.width + col)];
            const int b = expected[static_cast<size_t>(at)];
            score.squared_error += (a - b) * (a - b);
            ++score.count;
        }
    }
    return score;
}

double mean_error(const Score& s) {
    // With nothing compared the error is the largest there is, so such an offset cannot win in
    // best_offset.
    return s.count > 0 ? s.squared_error / static_cast<double>(s.count) : std::numeric_limits<double>::max();
}

int best_offset(const DecodedChart& d, const std::vector<uint8_t>& expected, int low, int high, int first_line,
                int end_line, int line_step) {
    int best = low;
    double best_error = std::numeric_limits<double>::max();
    for (int offset = low; offset <= high; ++offset) {
        const double error = mean_error(compare(d, expected, offset, first_line, end_line, line_step));
        if (error < best_error) {
            best_error = error;
            best = offset;
        }
    }
    return best;
}

}  // namespace

std::string picture_of(const std::string& path) {
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> grays = read_gray_png(path, width, height);
    if (grays.empty()) {
        return {};
    }
    return std::to_string(width) + "x" + std::to_string(height) + ":" + std::string(grays.begin(), grays.end());
}

DecodedChart read_decoded_chart(const std::string& path) {
    DecodedChart chart;
    const std::vector<uint8_t> grays = read_gray_png(path, chart.width, chart.lines);
    uint8_t level_of[256];
    // A gray outside the table reads as 255, far from each real level, and so shows up as a large
    // error.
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
        // Half of CHART_WHITE is added to round to the nearest level; white becomes 0, and a pixel
        // value of 0 becomes 15.
        v = static_cast<uint8_t>(15 - (v * 15 + CHART_WHITE / 2) / CHART_WHITE);
    }
    return levels;
}

ChartMatch match_test_chart(const DecodedChart& d, uint16_t lpm, int max_offset) {
    const std::vector<uint8_t> expected = expected_levels(lpm);
    ChartMatch best;
    // A sparse look over every offset, then a close one around the best.
    constexpr int SPARSE_LINES = 32;
    const int rough = best_offset(d, expected, -max_offset, max_offset, 0, CHART_LINES, SPARSE_LINES);
    best.stream_offset = best_offset(d, expected, rough - MAX_COLUMN_OFFSET, rough + MAX_COLUMN_OFFSET, 0, CHART_LINES, 1);
    // The peak is 15, so a mean squared error of 1 gives 23.5 dB. The floor of 1e-9 keeps an exact
    // match from dividing by zero.
    best.psnr_db = 10 * std::log10(15.0 * 15.0 / std::max(mean_error(compare(d, expected, best.stream_offset, 0, CHART_LINES)), 1e-9));
    int lowest = best.stream_offset;
    int highest = best.stream_offset;
    // Whole bands only: 960 lines make 15 of them. In a slanted picture the best offset moves from
    // band to band; the search of 6 pixels either way limits the spread to 12.
    for (int first = 0; first + BAND_LINES <= d.lines; first += BAND_LINES) {
        const int band = best_offset(d, expected, best.stream_offset - MAX_COLUMN_OFFSET,
                                     best.stream_offset + MAX_COLUMN_OFFSET, first, first + BAND_LINES, 1);
        lowest = std::min(lowest, band);
        highest = std::max(highest, band);
    }
    best.shift_spread = highest - lowest;
    for (int step = 0; step < WEDGE_STEPS; ++step) {
        int counts[LEVELS] = {};
        const int left = WEDGE_LEFT + step * WEDGE_STEP_WIDTH;
        for (int line = WEDGE_TOP + WEDGE_MARGIN; line <= WEDGE_BOTTOM - WEDGE_MARGIN; ++line) {
            for (int col = left + WEDGE_MARGIN; col < left + WEDGE_STEP_WIDTH - WEDGE_MARGIN; ++col) {
                // compare adds the offset to go from a decoded pixel to the chart; here the way is
                // back, so it is subtracted.
                const long at = static_cast<long>(line) * CHART_WIDTH + col - best.stream_offset;
                const int level = at >= 0 && at < static_cast<long>(d.levels.size()) ? d.levels[static_cast<size_t>(at)] : 0;
                best.wedge_wrong += level != 15 - step ? 1 : 0;
                counts[level & (LEVELS - 1)] += 1;
            }
        }
        best.wedge_steps += std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts) == 15 - step ? 1 : 0;
    }
    return best;
}

std::vector<float> demo_parts(demo::DemoTransmitter& transmitter, std::initializer_list<demo::DemoPart> parts) {
    std::vector<float> samples;
    // The parts come in the order asked for, not the order sent, and one asked for twice is
    // rendered twice.
    for (const demo::DemoPart part : parts) {
        for (const demo::DemoSegment& segment : transmitter.segments()) {
            if (segment.part == part) {
                std::vector<float> rendered(segment.end_sample - segment.start_sample);
                transmitter.render(segment.start_sample, rendered);
                samples.insert(samples.end(), rendered.begin(), rendered.end());
            }
        }
    }
    return samples;
}
