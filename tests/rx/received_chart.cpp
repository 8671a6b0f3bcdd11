/*
 * Scores a received fax picture against the test chart that was sent. ring_lines unpacks the
 * picture from the image ring, and perfect_chart builds the reference in the same levels, 0 to 15.
 * measure_chart first searches for the shift between the two and takes its other figures at that
 * one shift, so a wrong shift spoils them all. left_frame_line needs no reference: it follows a
 * dark vertical line down the page and tells how far it leans.
 */
#include "rx/received_chart.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/test_chart.hpp"
#include "rx/gray_mapping.hpp"

using namespace demo;

namespace {

constexpr int LINES = CHART_LINES;
constexpr int COLUMNS = CHART_WIDTH;
// The search goes only downwards in lines but to both sides in columns, 41 * 81 = 3321 shifts in
// all.
constexpr int LONGEST_LINE_OFFSET = 40;
constexpr int LONGEST_COLUMN_OFFSET = 40;
constexpr int WEDGE_MARGIN = 6;
// A step of at least this many levels between neighbouring sent pixels, with
// the same level for this many pixels on either side, is a sharp step.
constexpr int SHARP_STEP = 10;
constexpr int STEP_FLAT = 4;

// The sent pixel that received pixel (line, column) shows, or -1 outside the chart.
long sent_index(int line, int column, int line_offset, int column_offset) {
    // The chart counts as one unbroken run of pixels, so a sideways shift carries over into the
    // neighbouring line: with column_offset 3, received column 1 shows the second-last pixel of
    // the sent line before.
    const long index = static_cast<long>(line - line_offset) * COLUMNS + column - column_offset;
    return index >= 0 && index < static_cast<long>(LINES) * COLUMNS ? index : -1;
}

long matches(const std::vector<uint8_t>& received, const std::vector<uint8_t>& perfect, int line_offset,
             int column_offset, int line_step) {
    long count = 0;
    for (int line = 0; line < LINES; line += line_step) {
        for (int column = 0; column < COLUMNS; ++column) {
            const long sent = sent_index(line, column, line_offset, column_offset);
            // Testing sent first guards the index into perfect. Pixels outside the chart count as
            // misses, so a shift gains nothing by pushing lines out of it.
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
        // Turning each level into its period and mapping that back to gray puts the mapping's own
        // rounding into the reference, so it is not counted as a reception error.
        g = gray_of_period(mapping, static_cast<uint16_t>(std::lround(PIT_CLOCK / gray_frequency_hz(g))));
    }
    return chart;
}

namespace {

// Where the received line crosses `middle` near sent column `column`, as a
// fraction of a pixel from it, or nothing when it does not within the flat stretch.
std::optional<double> crossing_near(const uint8_t* line, int column, double middle, bool rising_level) {
    for (int x = column - STEP_FLAT; x < column + STEP_FLAT; ++x) {
        if (x < 1 || x >= COLUMNS) {
            continue;
        }
        const double before = line[x - 1];
        const double after = line[x];
        if (rising_level ? before < middle && after >= middle : before > middle && after <= middle) {
            // The added half makes an undistorted step measure 0, since the sent step lies midway
            // between column - 1 and column. For levels 0, 5, 15 with the 5 at `column` and a
            // middle of 7.5, the result is 0.25 + 0.5 = 0.75 pixels late.
            return (x - 1) + (middle - before) / (after - before) + 0.5 - column;
        }
    }
    return std::nullopt;
}

bool flat(const uint8_t* line, int from, int to) {
    for (int x = from; x < to; ++x) {
        if (line[x] != line[from]) {
            return false;
        }
    }
    return true;
}

void measure_steps(const std::vector<uint8_t>& received, const std::vector<uint8_t>& perfect, ChartFigures& f) {
    double lag_sum[2] = {0, 0};
    long count[2] = {0, 0};
    for (int line = 0; line < LINES; ++line) {
        const long first_sent = sent_index(line, STEP_FLAT + 1, f.line_offset, f.column_offset);
        const long last_sent = sent_index(line, COLUMNS - STEP_FLAT - 1, f.line_offset, f.column_offset);
        if (first_sent < 0 || last_sent < 0) {
            continue;
        }
        const uint8_t* sent = &perfect[static_cast<size_t>(first_sent - (STEP_FLAT + 1))];
        const uint8_t* got = &received[static_cast<size_t>(line) * COLUMNS];
        for (int c = STEP_FLAT + 1; c < COLUMNS - STEP_FLAT - 1; ++c) {
            const int step = sent[c] - sent[c - 1];
            if (std::abs(step) < SHARP_STEP || !flat(sent, c - STEP_FLAT, c) || !flat(sent, c, c + STEP_FLAT)) {
                continue;
            }
            const double middle = (sent[c] + sent[c - 1]) / 2.0;
            // Levels run 0 white .. 15 black: a falling level is dark to light.
            const bool dark_to_light = step < 0;
            // A step whose crossing is not found is left out of the mean, not counted as 0.
            if (const std::optional<double> lag = crossing_near(got, c, middle, !dark_to_light)) {
                lag_sum[dark_to_light ? 0 : 1] += *lag;
                ++count[dark_to_light ? 0 : 1];
            }
        }
    }
    f.dark_to_light_lag = count[0] > 0 ? lag_sum[0] / static_cast<double>(count[0]) : 0;
    f.light_to_dark_lag = count[1] > 0 ? lag_sum[1] / static_cast<double>(count[1]) : 0;
}

}  // namespace

ChartFigures measure_chart(const std::vector<uint8_t>& received, const std::vector<uint8_t>& perfect) {
    ChartFigures f;
    // Starting below 0 lets the first shift be taken even without a match; equal counts keep the
    // shift tried earlier.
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
    // 15 is the largest level difference, so a mean squared error of 1 gives about 23.5 dB.
    // Identical pictures would divide by 0, hence the infinity.
    f.psnr_db = mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(15.0 * 15.0 / mse);
    for (int s = 0; s < WEDGE_STEPS; ++s) {
        std::vector<uint8_t> levels;
        const int left = WEDGE_LEFT + s * WEDGE_STEP_WIDTH + WEDGE_MARGIN;
        for (int line = WEDGE_TOP + WEDGE_MARGIN; line <= WEDGE_BOTTOM - WEDGE_MARGIN; ++line) {
            for (int column = left; column < left + WEDGE_STEP_WIDTH - 2 * WEDGE_MARGIN; ++column) {
                // This goes from sent to received position, so the offsets are added here where
                // sent_index subtracts them.
                const long at = static_cast<long>(line + f.line_offset) * COLUMNS + column + f.column_offset;
                levels.push_back(received[static_cast<size_t>(at)]);
            }
        }
        std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
        f.wedge[s] = levels[levels.size() / 2];
        f.wedge_expected[s] = perfect[static_cast<size_t>((WEDGE_TOP + WEDGE_BOTTOM) / 2) * COLUMNS + left];
    }
    measure_steps(received, perfect, f);
    return f;
}

namespace {

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values, 7 for 3, 5, 7, 9; the list must not be empty.
int median(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

}  // namespace

// Finds the darkest of the first 60 columns in each band of 20 lines, then sets the median of the
// upper bands against that of the lower, so that a few disturbed bands do not decide. With first
// 30 and count 120 that is three bands against three. count must be at least 40 to give both
// halves a band. A positive lean means the line moves right on its way down.
FrameLine left_frame_line(const std::vector<uint8_t>& lines, int first, int count) {
    constexpr int BAND = 20;
    std::vector<int> columns;
    for (int band = first; band + BAND <= first + count; band += BAND) {
        int darkest = 0;
        int column = 0;
        for (int x = 0; x < 60; ++x) {
            int dark = 0;
            for (int line = band; line < band + BAND; ++line) {
                dark += lines[static_cast<size_t>(line) * 640 + static_cast<size_t>(x)];
            }
            // Of equally dark columns the leftmost wins, and an all-white band gives column 0.
            if (dark > darkest) {
                darkest = dark;
                column = x;
            }
        }
        columns.push_back(column);
    }
    const auto half = static_cast<long>(columns.size() / 2);
    const int upper = median(std::vector<int>(columns.begin(), columns.begin() + half));
    const int lower = median(std::vector<int>(columns.begin() + half, columns.end()));
    return {upper, lower - upper};
}

