/*
 * Paints a 640 by 960 gray picture in memory and hands back its bytes row by row. One canvas
 * object owns the pixels; its shape methods all end in a single clipped pixel write, and the free
 * drawing functions place their patterns through those methods. Nothing is blended, so where
 * shapes overlap the later one wins. The canvas starts white, and its buffer is moved out once the
 * last shape is drawn.
 */
#include "platform/signal/test_chart.hpp"

#include <array>
#include <string>

#include "platform/pc/fonts.hpp"

namespace {

// The test chart, as a raster of gray values the program draws itself.
class Chart {
public:
    Chart() : pixels_(static_cast<size_t>(CHART_WIDTH) * CHART_LINES, CHART_WHITE) {}

    // Every shape ends here, so this bounds check lets callers draw partly or wholly off the
    // chart: such pixels are dropped, not wrapped into the next row.
    void set(int x, int y, uint8_t gray) {
        if (x >= 0 && x < CHART_WIDTH && y >= 0 && y < CHART_LINES) {
            pixels_[static_cast<size_t>(y) * CHART_WIDTH + x] = gray;
        }
    }
    // All four bounds are inclusive, hence the many "- 1" terms in the callers. Bounds in reverse
    // order draw nothing.
    void fill(int left, int top, int right, int bottom, uint8_t gray) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                set(x, y, gray);
            }
        }
    }
    // The border grows inwards from the given corners: thickness 4 on 0..639 paints columns 0..3
    // and 636..639.
    void outline(int left, int top, int right, int bottom, int thickness, uint8_t gray) {
        fill(left, top, right, top + thickness - 1, gray);
        fill(left, bottom - thickness + 1, right, bottom, gray);
        fill(left, top, left + thickness - 1, bottom, gray);
        fill(right - thickness + 1, top, right, bottom, gray);
    }
    // A ring of the given thickness, centred on radius.
    void ring(int cx, int cy, int radius, double thickness, uint8_t gray) {
        const double inner = radius - thickness / 2;
        const double outer = radius + thickness / 2;
        // Rounds the search square outwards so that it holds the whole outer edge: radius 180 and
        // thickness 3 give outer 181.5 and reach 182.
        const int reach = static_cast<int>(outer) + 1;
        for (int y = cy - reach; y <= cy + reach; ++y) {
            for (int x = cx - reach; x <= cx + reach; ++x) {
                const int squared = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // Comparing squares avoids a root per pixel.
                if (squared >= inner * inner && squared <= outer * outer) {
                    set(x, y, gray);
                }
            }
        }
    }
    void disc(int cx, int cy, int radius, uint8_t gray) {
        for (int y = cy - radius; y <= cy + radius; ++y) {
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                    set(x, y, gray);
                }
            }
        }
    }
    // 8 x 8 font lettering, each font pixel a scale x scale block.
    void text(int left, int top, const std::string& line, int scale) {
        for (size_t i = 0; i < line.size(); ++i) {
            // The cast keeps characters above 127 from becoming negative glyph codes.
            const uint8_t* rows = font8x8_glyph(static_cast<unsigned char>(line[i]));
            const int glyph_left = left + static_cast<int>(i) * 8 * scale;
            for (int row = 0; row < 8; ++row) {
                for (int column = 0; column < 8; ++column) {
                    // The highest bit is the leftmost font pixel. Clear bits are not painted, so
                    // the background shows through.
                    if (rows[row] & (0x80 >> column)) {
                        fill(glyph_left + column * scale, top + row * scale,
                             glyph_left + (column + 1) * scale - 1, top + (row + 1) * scale - 1, CHART_BLACK);
                    }
                }
            }
        }
    }
    void centred_text(int top, const std::string& line, int scale) {
        // 18 characters at scale 4 are 576 pixels wide and start at column 32. A line wider than
        // the chart gets a negative start and is clipped at both ends.
        text((CHART_WIDTH - static_cast<int>(line.size()) * 8 * scale) / 2, top, line, scale);
    }

    // Must be the last call on a chart: the pixel writes rely on the full-size buffer that this
    // moves away.
    std::vector<uint8_t> take() { return std::move(pixels_); }

private:
    std::vector<uint8_t> pixels_;
};


// Multiplies before dividing; with 16 steps each is exactly 17 grays apart, from 0 to 255.
uint8_t wedge_gray(int step) { return static_cast<uint8_t>(step * CHART_WHITE / (WEDGE_STEPS - 1)); }

void draw_gray_wedge(Chart& chart, int top, int bottom) {
    for (int step = 0; step < WEDGE_STEPS; ++step) {
        const int left = WEDGE_LEFT + step * WEDGE_STEP_WIDTH;
        chart.fill(left, top, left + WEDGE_STEP_WIDTH - 1, bottom, wedge_gray(step));
        const std::string label = std::to_string(step);
        chart.text(left + (WEDGE_STEP_WIDTH - static_cast<int>(label.size()) * 8) / 2, bottom + 8, label, 1);
    }
    // The frame lies just outside the steps, on columns 14..15 and 624..625, so it covers none of
    // their gray and still bounds the white last step.
    chart.outline(WEDGE_LEFT - 2, top - 2, WEDGE_LEFT + WEDGE_STEPS * WEDGE_STEP_WIDTH + 1, bottom + 2, 2,
                  CHART_BLACK);
}

// Groups of vertical bars, one to eight pixels wide, for the horizontal resolution.
void draw_vertical_bars(Chart& chart, int top, int bottom) {
    constexpr std::array<int, 6> widths = {1, 2, 3, 4, 6, 8};
    constexpr int BARS = 4;
    constexpr int GAP = 16;
    int total = 0;
    for (const int width : widths) {
        // Each bar counts twice, for itself and the equally wide white space after it: 2 * 4 * 24
        // = 192, and the five gaps make it 272.
        total += 2 * BARS * width;
    }
    total += GAP * (static_cast<int>(widths.size()) - 1);
    int left = (CHART_WIDTH - total) / 2;
    for (const int width : widths) {
        chart.text(left, top - 12, std::to_string(width), 1);
        for (int bar = 0; bar < BARS; ++bar) {
            chart.fill(left + 2 * bar * width, top, left + (2 * bar + 1) * width - 1, bottom, CHART_BLACK);
        }
        left += 2 * BARS * width + GAP;
    }
}

// Blocks of horizontal stripes, one to four lines thick, for the vertical resolution.
void draw_horizontal_bars(Chart& chart, int top, int bottom) {
    constexpr std::array<int, 4> thicknesses = {1, 2, 3, 4};
    constexpr int BLOCK_WIDTH = 120;
    constexpr int GAP = 24;
    const int total = static_cast<int>(thicknesses.size()) * (BLOCK_WIDTH + GAP) - GAP;
    int left = (CHART_WIDTH - total) / 2;
    for (const int thickness : thicknesses) {
        for (int y = top; y <= bottom; ++y) {
            if (((y - top) / thickness) % 2 == 0) {
                chart.fill(left, y, left + BLOCK_WIDTH - 1, y, CHART_BLACK);
            }
        }
        left += BLOCK_WIDTH + GAP;
    }
}

void draw_circles(Chart& chart, int cx, int cy) {
    constexpr std::array<int, 4> radii = {180, 130, 80, 30};
    constexpr double LINE_WIDTH = 3.0;
    for (const int radius : radii) {
        chart.ring(cx, cy, radius, LINE_WIDTH, CHART_BLACK);
    }
    // The arms reach 20 pixels beyond radii[0], which therefore has to stay the largest radius.
    chart.fill(cx - radii[0] - 20, cy - 1, cx + radii[0] + 20, cy, CHART_BLACK);
    chart.fill(cx - 1, cy - radii[0] - 20, cx, cy + radii[0] + 20, CHART_BLACK);
    chart.disc(cx, cy, 8, CHART_BLACK);
}

// Continuous ramps beside the circles: black to white downwards on the left,
// upwards on the right.
void draw_ramps(Chart& chart, int top, int bottom) {
    constexpr int RAMP_WIDTH = 40;
    constexpr int MARGIN = 24;
    for (int y = top; y <= bottom; ++y) {
        const auto down = static_cast<uint8_t>((y - top) * CHART_WHITE / (bottom - top));
        chart.fill(MARGIN, y, MARGIN + RAMP_WIDTH - 1, y, down);
        chart.fill(CHART_WIDTH - MARGIN - RAMP_WIDTH, y, CHART_WIDTH - MARGIN - 1, y,
                   static_cast<uint8_t>(CHART_WHITE - down));
    }
}

}  // namespace

std::vector<uint8_t> draw_test_chart(uint16_t lpm) {
    Chart chart;
    chart.outline(0, 0, CHART_WIDTH - 1, CHART_LINES - 1, 4, CHART_BLACK);
    chart.centred_text(30, "ZELKORA TEST CHART", 4);
    // Only this caption depends on lpm. Even a five-digit value makes 39 characters, 624 pixels at
    // scale 2, which still fits inside the frame.
    chart.centred_text(84, std::to_string(lpm) + " LPM  BLACK 1500 HZ  WHITE 2300 HZ", 2);
    draw_gray_wedge(chart, WEDGE_TOP, WEDGE_BOTTOM);
    draw_vertical_bars(chart, 270, 400);
    draw_horizontal_bars(chart, 430, 526);
    draw_ramps(chart, 550, 910);
    draw_circles(chart, CHART_WIDTH / 2, 730);
    chart.centred_text(926, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", 2);
    return chart.take();
}
