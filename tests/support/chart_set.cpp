/*
 * Draws a fixed set of named gray pictures for tests to send and to compare with what was decoded.
 * Each drawing function fills a Canvas of the size asked for and hands its pixels over with
 * take(); the DRAWINGS table ties these functions to their names, and the public functions at the
 * end only walk that table. Charts that look random take their values from a hash of positions or
 * indices, so no generator state passes from one chart to another and the order of drawing does
 * not matter.
 */
#include "support/chart_set.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "platform/pc/fonts.hpp"
#include "platform/signal/test_chart.hpp"

namespace {

constexpr uint8_t BLACK = 0;
constexpr uint8_t WHITE = 255;
constexpr int STEPS = 16;
constexpr int STEP_GRAY = 255 / (STEPS - 1);
constexpr uint64_t SEED = 0x43484152545345ull;

// Takes a step number of any size, so a hash can be passed straight in: 15 gives 255, 16 wraps to
// 0 and 18 gives 34.
uint8_t step_gray(uint64_t step) { return static_cast<uint8_t>(step % STEPS * STEP_GRAY); }

// Scrambles the bits so that neighbouring inputs give unrelated outputs. It relies on unsigned
// arithmetic wrapping round at 64 bits.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The arguments are mixed in one after another, so their order counts: block (2, 3) does not share
// its value with block (3, 2) by design.
uint64_t hash_of(uint64_t a, uint64_t b, uint64_t c) { return mix(mix(mix(SEED ^ a) ^ b) ^ c); }

// A picture being drawn, stored line after line from the top. Shapes may hang over the edges, as
// set() and fill() drop what falls outside.
class Canvas {
public:
    Canvas(ChartSize size, uint8_t paper)
        : width_(size.width), lines_(size.lines), grays_(static_cast<size_t>(size.width) * size.lines, paper) {}

    int width() const { return width_; }
    int lines() const { return lines_; }
    void set(int x, int y, uint8_t gray) {
        if (x >= 0 && x < width_ && y >= 0 && y < lines_) {
            grays_[static_cast<size_t>(y) * width_ + x] = gray;
        }
    }
    // Corners inclusive.
    void fill(int left, int top, int right, int bottom, uint8_t gray) {
        for (int y = std::max(top, 0); y <= std::min(bottom, lines_ - 1); ++y) {
            for (int x = std::max(left, 0); x <= std::min(right, width_ - 1); ++x) {
                grays_[static_cast<size_t>(y) * width_ + x] = gray;
            }
        }
    }
    // Replaces the whole picture, so anything drawn earlier is lost.
    void every_pixel(const std::function<uint8_t(int x, int y)>& gray_at) {
        for (int y = 0; y < lines_; ++y) {
            for (int x = 0; x < width_; ++x) {
                grays_[static_cast<size_t>(y) * width_ + x] = gray_at(x, y);
            }
        }
    }
    void ring(double cx, double cy, double radius, double thickness, uint8_t gray) {
        // The thickness is split evenly about the radius: radius 18 and thickness 1 keep distances
        // from 17.5 to 18.5. Distances are compared squared, which spares a square root for each
        // pixel.
        const double inner = radius - thickness / 2;
        const double outer = radius + thickness / 2;
        every_pixel_within(cx, cy, outer, [&](double squared) { return squared >= inner * inner; }, gray);
    }
    void disc(double cx, double cy, double radius, uint8_t gray) {
        every_pixel_within(cx, cy, radius, [](double) { return true; }, gray);
    }
    // Moves the pixels out, so this must be the last call on a canvas: the width and line count
    // stay, but there is no storage left to draw into.
    demo::Picture take() { return {width_, lines_, std::move(grays_)}; }

private:
    void every_pixel_within(double cx, double cy, double reach, const std::function<bool(double)>& keep, uint8_t gray) {
        // Rounding outwards covers a centre between pixels: centre 10.5 with reach 2 scans 8 to
        // 13. The test on the squared distance then cuts the square down to a circle.
        for (auto y = static_cast<int>(std::floor(cy - reach)); y <= static_cast<int>(std::ceil(cy + reach)); ++y) {
            for (auto x = static_cast<int>(std::floor(cx - reach)); x <= static_cast<int>(std::ceil(cx + reach)); ++x) {
                const double squared = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (squared <= reach * reach && keep(squared)) {
                    set(x, y, gray);
                }
            }
        }
    }

    int width_;
    int lines_;
    std::vector<uint8_t> grays_;
};

constexpr int FRAME_INSET = 4;
constexpr int FRAME_THICKNESS = 3;
constexpr int GRID_STEP = 40;
constexpr int BOLD_GRID_STEP = 160;

demo::Picture line_art(ChartSize size) {
    Canvas c(size, WHITE);
    const int right = c.width() - 1 - FRAME_INSET;
    const int bottom = c.lines() - 1 - FRAME_INSET;
    // At a width of 640 the lines stand at 40, 80 and so on to 600; those at 160, 320 and 480 are
    // two pixels thick, the others one.
    for (int x = GRID_STEP; x < right; x += GRID_STEP) {
        c.fill(x, FRAME_INSET, x + (x % BOLD_GRID_STEP == 0 ? 1 : 0), bottom, BLACK);
    }
    for (int y = GRID_STEP; y < bottom; y += GRID_STEP) {
        c.fill(FRAME_INSET, y, right, y + (y % BOLD_GRID_STEP == 0 ? 1 : 0), BLACK);
    }
    // Corners are inclusive, so a thickness of 3 adds only 2: the left side of the frame covers
    // columns 4 to 6.
    const int inner = FRAME_THICKNESS - 1;
    c.fill(FRAME_INSET, FRAME_INSET, right, FRAME_INSET + inner, BLACK);
    c.fill(FRAME_INSET, bottom - inner, right, bottom, BLACK);
    c.fill(FRAME_INSET, FRAME_INSET, FRAME_INSET + inner, bottom, BLACK);
    c.fill(right - inner, FRAME_INSET, right, bottom, BLACK);
    return c.take();
}

// Whether a font pixel of 8 x 8 lettering, scale x scale pixels each, covers (x, y) of a line of it.
bool inked(std::string_view line, int scale, int x, int y) {
    const auto glyph = static_cast<size_t>(x / (8 * scale));
    // A negative x needs its own test, because division rounds towards zero and x = -1 would land
    // on glyph 0.
    if (x < 0 || y < 0 || y >= 8 * scale || glyph >= line.size()) {
        return false;
    }
    const uint8_t* rows = font8x8_glyph(static_cast<unsigned char>(line[glyph]));
    // The top bit is the leftmost font pixel. At scale 2, x = 21 and y = 5 fall in glyph 1, row 2,
    // column 2, which is bit 0x20.
    return (rows[y / scale] & (0x80 >> (x / scale % 8))) != 0;
}

demo::Picture text(ChartSize size) {
    constexpr std::string_view WORDS = "SURFACE ANALYSIS 24 DEC 1200 UTC  LOW 998 HPA MOVING NE 15 KT  GALE WARNING  "
                                       "HIGH 1032  FRONT 45N 030W  ICE LIMIT  SEA 4 M  ";
    constexpr int MARGIN = 8;
    constexpr int LEADING = 8;
    constexpr int SCALES[] = {1, 1, 2};
    Canvas c(size, WHITE);
    size_t from = 0;
    for (int row = 0, top = MARGIN;; ++row) {
        const int scale = SCALES[row % 3];
        // Stops before a line that would run into the bottom margin. The tops go 8, 24, 40, 64,
        // since the third line of each group is twice as tall.
        if (top + 8 * scale > c.lines() - MARGIN) {
            break;
        }
        // At a width of 640 this is 78 glyphs at scale 1 and 39 at scale 2. A chart narrower than
        // its margins gets 0, and its lines stay blank.
        const auto glyphs = static_cast<size_t>(std::max(0, (c.width() - 2 * MARGIN) / (8 * scale)));
        std::string line;
        for (size_t i = 0; i < glyphs; ++i) {
            line += WORDS[(from + i) % WORDS.size()];
        }
        for (int y = top; y < top + 8 * scale; ++y) {
            for (int x = MARGIN; x < c.width() - MARGIN; ++x) {
                if (inked(line, scale, x - MARGIN, y - top)) {
                    c.set(x, y, BLACK);
                }
            }
        }
        // The next line goes on in WORDS where this one stopped, so lines do not all begin with
        // the same letters.
        from += glyphs;
        top += 8 * scale + LEADING;
    }
    return c.take();
}

demo::Picture stripes(ChartSize size) {
    Canvas c(size, WHITE);
    // The pattern repeats after two columns, so a band of it fits equally well two pixels further
    // on and cannot tell its column.
    c.every_pixel([](int x, int) { return x % 2 == 0 ? BLACK : WHITE; });
    return c.take();
}

demo::Picture random_blocks(ChartSize size) {
    constexpr int BLOCK_SIDES[] = {16, 8, 4, 2, 1};
    constexpr int BANDS = 5;
    Canvas c(size, WHITE);
    c.every_pixel([&](int x, int y) {
        const int band = std::min(y * BANDS / c.lines(), BANDS - 1);
        const int side = BLOCK_SIDES[band];
        return step_gray(hash_of(static_cast<uint64_t>(band), static_cast<uint64_t>(x / side), static_cast<uint64_t>(y / side)));
    });
    return c.take();
}

// Runs from 0 to exactly 255 at the last position: of 640, position 320 gives 127. A length of 1
// is white, which avoids dividing by zero.
uint8_t ramp(int at, int length) { return static_cast<uint8_t>(length > 1 ? at * WHITE / (length - 1) : WHITE); }

demo::Picture gradient_horizontal(ChartSize size) {
    Canvas c(size, WHITE);
    c.every_pixel([&](int x, int) { return ramp(x, c.width()); });
    return c.take();
}

demo::Picture gradient_vertical(ChartSize size) {
    Canvas c(size, WHITE);
    // All pixels of a line are alike, so this chart has no detail along its lines to align by.
    c.every_pixel([&](int, int y) { return ramp(y, c.lines()); });
    return c.take();
}

demo::Picture slanted_lines(ChartSize size) {
    struct Line {
        double centre;  // where it crosses the middle line, as a fraction of the width
        double slope;   // columns a line
    };
    constexpr Line LINES[] = {{0.1, 0.05}, {0.25, 0.25}, {0.4, 1.0}, {0.55, -0.5}, {0.7, -2.0}, {0.85, 4.0}, {0.5, -0.02}};
    Canvas c(size, WHITE);
    for (const Line& line : LINES) {
        const double x0 = line.centre * c.width() - line.slope * c.lines() / 2.0;
        for (int y = 0; y < c.lines(); ++y) {
            const double a = x0 + line.slope * y;
            const double b = a + line.slope;
            const auto from = static_cast<int>(std::lround(std::min(a, b)));
            // A run ends just before the next line's run begins, so flat slopes stay joined
            // without overlapping: at slope 4, 544 to 547 is followed by 548 to 551. Steep lines
            // keep at least one pixel.
            const auto to = std::max(from, static_cast<int>(std::lround(std::max(a, b))) - 1);
            c.fill(from, y, to, y, BLACK);
        }
    }
    return c.take();
}

demo::Picture margin_line(ChartSize size) {
    constexpr int MARGIN = 8;
    Canvas c(size, WHITE);
    c.fill(MARGIN, 0, MARGIN + 1, c.lines() - 1, BLACK);
    return c.take();
}

demo::Picture few_dots(ChartSize size) {
    constexpr double DOTS[][2] = {{0.2, 0.3}, {0.7, 0.2}, {0.5, 0.5}, {0.3, 0.8}, {0.85, 0.75}};
    Canvas c(size, WHITE);
    for (const auto& dot : DOTS) {
        const auto x = static_cast<int>(dot[0] * c.width());
        const auto y = static_cast<int>(dot[1] * c.lines());
        c.fill(x - 1, y - 1, x + 1, y + 1, BLACK);
    }
    return c.take();
}

demo::Picture dark(ChartSize size) {
    Canvas c(size, BLACK);
    const double w = c.width();
    const double h = c.lines();
    for (int i = 0; i < 12; ++i) {
        // One hash supplies three values from separate decimal digits: three for the column, three
        // for the line and two for the size. The radius comes to 0.1 to 0.298 of the shorter side.
        const uint64_t bits = hash_of(1, static_cast<uint64_t>(i), 0);
        const double cx = static_cast<double>(bits % 1000) / 1000.0 * w;
        const double cy = static_cast<double>(bits / 1000 % 1000) / 1000.0 * h;
        const double radius = (0.05 + static_cast<double>(bits / 1000000 % 100) / 1000.0) * std::min(w, h) * 2;
        // Only steps 1 to 3 are used, grays 17, 34 and 51, so the discs barely stand out from the
        // black. Later discs cover earlier ones.
        c.disc(cx, cy, radius, step_gray(1 + static_cast<uint64_t>(i) % 3));
        c.ring(cx, cy, radius * 0.6, 1.0, WHITE);
    }
    return c.take();
}

demo::Picture clouds(ChartSize size) {
    constexpr int WAVES = 5;
    Canvas c(size, WHITE);
    double kx[WAVES];
    double ky[WAVES];
    double phase[WAVES];
    for (int i = 0; i < WAVES; ++i) {
        const uint64_t bits = hash_of(2, static_cast<uint64_t>(i), 0);
        // Gives 1 to 7 waves across the width; the line below gives 1 to 6.5 down the chart.
        kx[i] = 2 * std::numbers::pi * (1.0 + static_cast<double>(bits % 97) / 16.0) / c.width();
        ky[i] = 2 * std::numbers::pi * (1.0 + static_cast<double>(bits / 97 % 89) / 16.0) / c.lines();
        phase[i] = static_cast<double>(bits / 10000 % 628) / 100.0;
    }
    c.every_pixel([&](int x, int y) {
        double sum = 0;
        for (int i = 0; i < WAVES; ++i) {
            sum += std::sin(kx[i] * x + ky[i] * y + phase[i]);
        }
        // Five sines can reach 5 either way, but 3.5 already gives full white, so peaks flatten: a
        // sum of 4 would be about 273. The clamp must come before the cast, as a double outside
        // the range of uint8_t has no defined conversion.
        return static_cast<uint8_t>(std::clamp(127.5 + 127.5 * sum / 3.5, 0.0, 255.0));
    });
    return c.take();
}

demo::Picture test_chart(ChartSize size) {
    constexpr uint16_t LPM = 120;
    const std::vector<uint8_t> chart = draw_test_chart(LPM);
    Canvas c(size, WHITE);
    c.every_pixel([&](int x, int y) {
        // Stretches or squeezes the source to the width by picking one source column, without
        // blending. Lines are not scaled: the source repeats from its top after CHART_LINES.
        const int column = static_cast<int>(static_cast<int64_t>(x) * CHART_WIDTH / c.width());
        return chart[static_cast<size_t>(y % CHART_LINES) * CHART_WIDTH + column];
    });
    return c.take();
}

struct ChartDrawing {
    std::string_view name;
    demo::Picture (*draw)(ChartSize);
};

// The order here is the order of chart_names() and chart_set(). Names must differ, since
// chart_named() stops at the first match.
constexpr ChartDrawing DRAWINGS[] = {
    {"line_art", line_art},
    {"text", text},
    {"stripes", stripes},
    {"random_blocks", random_blocks},
    {"gradient_horizontal", gradient_horizontal},
    {"gradient_vertical", gradient_vertical},
    {"slanted_lines", slanted_lines},
    {"margin_line", margin_line},
    {"few_dots", few_dots},
    {"dark", dark},
    {"clouds", clouds},
    {"test_chart", test_chart},
};

}  // namespace

std::vector<std::string> chart_names() {
    std::vector<std::string> names;
    for (const ChartDrawing& drawing : DRAWINGS) {
        names.emplace_back(drawing.name);
    }
    return names;
}

std::vector<Chart> chart_set(ChartSize size) {
    std::vector<Chart> charts;
    for (const ChartDrawing& drawing : DRAWINGS) {
        charts.push_back({std::string(drawing.name), drawing.draw(size)});
    }
    return charts;
}

Chart chart_named(std::string_view name, ChartSize size) {
    for (const ChartDrawing& drawing : DRAWINGS) {
        if (drawing.name == name) {
            return {std::string(name), drawing.draw(size)};
        }
    }
    // An unknown name is not reported: the result has an empty name and no grays, which
    // score_chart() returns as not compared.
    return {};
}
