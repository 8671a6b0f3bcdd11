#include "rx/tuning.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/colours.hpp"
#include "core/state.hpp"
#include "platform/host/host.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "rx/edge_timing.hpp"

namespace {

constexpr int LAST_BIN = PERIOD_BINS - 1;
constexpr int BAR_BASE = 255;
constexpr int MAX_COUNT = 255;
constexpr int ATTACK_OFFSET = 32;
constexpr uint16_t EDGE_STEP = 10;
constexpr uint16_t EDGE_GAP = 100;
constexpr int COLUMNS = SCREEN_WIDTH;

// The order matches the selector boxes from top to bottom, so the value also gives the box
// position.
enum : int { BOTH_EDGES = 0, BLACK_EDGE = 1, WHITE_EDGE = 2 };

// What a spectrum column shows: white above `gray_from`, the light gray of a
// falling bar down to `black_from`, black from there to the base.
struct ColumnLook {
    int16_t gray_from;
    int16_t black_from;
};

// The negative row marks a column that has to be painted whole.
constexpr ColumnLook NOT_DRAWN = {-1, -1};

struct Spectrum {
    uint8_t counts[PERIOD_BINS];
    // The bar height last drawn, stored under the highest bin of the column's group.
    uint8_t shown[PERIOD_BINS];
    int x;
    ColumnLook drawn[COLUMNS];
};

Spectrum spectrum;

void spectrum_viewport() { setviewport(0, 200, 639, 456, 0); }

// The column mapping 401 - 401x/640, kept inside the tables: it names
// bin 401 for columns 0 and 2, which here mean the last bin.
int column_bin(int x) { return std::min(LAST_BIN, PERIOD_BINS - (PERIOD_BINS * x / COLUMNS)); }

// Column x stands for every bin from its own down to its right neighbour's, so
// that no bin is left out of the display; it shows the strongest of them.
struct BinGroup {
    int low;
    int high;
};

BinGroup column_group(int x) {
    const int high = column_bin(x);
    // Column 6 maps to bin 398 and column 8 to bin 396, so column 6 covers bins 397 and 398. The
    // last column reaches down to bin 0.
    const int low = x + 2 >= COLUMNS ? 0 : std::min(high, column_bin(x + 2) + 1);
    return {low, high};
}

int group_level(BinGroup group) {
    int level = 0;
    for (int b = group.low; b <= group.high; ++b) {
        level = std::max<int>(level, spectrum.counts[b]);
    }
    return level;
}

void attack(int bin) {
    uint8_t& count = spectrum.counts[bin];
    if (count < MAX_COUNT) {
        // The gain shrinks as the count grows: from 1 it is 255 / 33 = 7, and from 96 upwards it
        // is 1. A weak signal thus shows quickly, and a strong one nears 255 slowly.
        const int t = std::min(MAX_COUNT, count + ATTACK_OFFSET);
        count = static_cast<uint8_t>(std::min(MAX_COUNT, count + MAX_COUNT / t));
    }
}

void decay(BinGroup group) {
    for (int b = group.low; b <= group.high; ++b) {
        // A count stops falling at 1, the value tuning_utility starts it with, so group levels
        // stay above 0.
        if (spectrum.counts[b] > 1) {
            spectrum.counts[b] = static_cast<uint8_t>(spectrum.counts[b] / 2);
        }
    }
}

int look_colour(ColumnLook look, int y) {
    return y < look.gray_from ? WHITE : y < look.black_from ? OVERLAY_GRAY : BLACK;
}

// Draws only the rows whose colour changes; a column not drawn yet is drawn whole.
void draw_column_look(int x, ColumnLook look) {
    ColumnLook& before = spectrum.drawn[x];
    const bool whole = before.gray_from < 0;
    // Outside these rows both looks agree, white above and black below, so they need no check.
    const int first = whole ? 0 : std::min(before.gray_from, look.gray_from);
    const int last = whole ? BAR_BASE : std::max(before.black_from, look.black_from);
    int y = first;
    while (y <= last) {
        const int colour = look_colour(look, y);
        if (!whole && look_colour(before, y) == colour) {
            ++y;
            continue;
        }
        int end = y;
        // Neighbouring rows that need the same new colour are joined into one line. Going from
        // {155, 195} to {195, 215} takes two: 155 to 194 in white and 195 to 214 in gray.
        while (end + 1 <= last && look_colour(look, end + 1) == colour &&
               (whole || look_colour(before, end + 1) != colour)) {
            ++end;
        }
        setcolor(colour);
        line(x, y, x, end);
        y = end + 1;
    }
    setcolor(BLACK);
    before = look;
}

// White above the bar, the part of the last bar that has fallen since in
// light gray, the bar in black.
void draw_column(int x, int bin, int h) {
    const int shown = spectrum.shown[bin];
    // With a last bar of 100 and a new one of 60, gray starts at row 155 and black at row 195.
    const auto top = static_cast<int16_t>(BAR_BASE - std::max(shown, h));
    draw_column_look(x, {top, static_cast<int16_t>(BAR_BASE - h)});
    spectrum.shown[bin] = static_cast<uint8_t>(h);
}

// Column 0 has no bin of its own: the mapping's first bin belongs to column 2.
void refresh_column(int x) {
    if (x == 0) {
        return;
    }
    const BinGroup own = column_group(x);
    // Adding both neighbours smooths the bars. The last column has none on its right and uses bin
    // 0 instead.
    const int left = group_level(column_group(x - 2));
    const int right = x + 2 >= COLUMNS ? spectrum.counts[0] : group_level(column_group(x + 2));
    const int h = std::min(MAX_COUNT, left + group_level(own) + right);
    draw_column(x, own.high, h);
    // Decay comes after drawing, so the strength just shown is the undamped one. Groups of
    // neighbouring columns do not overlap from column 2 on, so a bin is halved once a sweep.
    decay(own);
}

// The pixel clock's ticks are of no use here; taking each one lets the signal
// run on past it.
void spectrum_pass() {
    tick_flag = 0;
    attack(period_bin(last_period));
    refresh_column(spectrum.x);
    // Only even columns are visited, one a pass and 320 passes a sweep. The equality test below
    // relies on x staying even.
    spectrum.x += 2;
    if (spectrum.x == COLUMNS) {
        spectrum.x = 0;
    }
}

uint16_t compute_black_limit() {
    // The lowest usable black frequency grows with the speed: 640 Hz at 120 lpm, 1280 Hz at 240
    // lpm. lpm must be large enough to keep this above 0.
    const uint32_t divisor = 640u * lpm / 120u;
    const auto limit = static_cast<uint16_t>(PIT_CLOCK / divisor);
    return std::min<uint16_t>(limit, LONGEST_PERIOD);
}

void pull_edges_into_range(uint16_t black_limit) {
    // Black is settled first, because white is then placed relative to it. With a limit of 900,
    // edges of 950 and 800 become 890 and 780.
    if (black_edge > black_limit) {
        black_edge = static_cast<uint16_t>(black_limit - EDGE_STEP);
    }
    if (white_edge + EDGE_GAP > black_edge) {
        white_edge = static_cast<uint16_t>(black_edge - EDGE_GAP - EDGE_STEP);
    }
}

void draw_help_texts() {
    outtextxy(6, 76, "Use <Up> and <Down> keys to select the edge(s).");
    outtextxy(6, 86, "Use <Left> and <Right> keys to move inside the frequency");
    outtextxy(462, 86, "spectrum.");
    outtextxy(6, 96, "The minimum black edge frequency is indicated by the");
    outtextxy(430, 96, "special marker.");
    outtextxy(6, 106, "Frequency markers are placed only for indicative use.");
}

void draw_markers_and_grid(uint16_t black_limit) {
    setcolor(BLACK);
    setlinestyle(USERBIT_LINE, 0xFAFA, NORM_WIDTH);
    // marker_x gives odd columns, which the spectrum never paints, so the markers stay visible
    // between the bars.
    const int limit_x = marker_x(black_limit);
    line(limit_x, 197, limit_x, 456);
    setlinestyle(USERBIT_LINE, 0xAAAA, NORM_WIDTH);
    settextstyle(DEFAULT_FONT, VERT_DIR, 1);
    settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
    for (unsigned f = 1000; f < 2900; f += 100) {
        const int x = marker_x(static_cast<int32_t>(PIT_CLOCK / f));
        line(x, 197, x, 456);
        std::snprintf(text_buf, sizeof text_buf, "%uHz", f);
        outtextxy(x, 195, text_buf);
    }
    // The grid rows crowd towards the top: 392, 296, 248 and so on up to 201.
    for (int v = 192; v > 0; v /= 2) {
        line(0, 200 + v, 639, 200 + v);
    }
}

void draw_tuning_screen(uint16_t black_limit) {
    cleardevice();
    setlinestyle(USERBIT_LINE, 0x6F6F, THICK_WIDTH);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 3);
    settextjustify(CENTER_TEXT, TOP_TEXT);
    outtextxy(320, 3, "ZELKORA");
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    outtextxy(320, 30, "Tuning utility");
    rectangle(200, 1, 440, 50);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    // These three labels sit inside the selector boxes, which start at rows 2, 22 and 42.
    outtextxy(6, 6, "change both edges");
    outtextxy(6, 26, "change black edge");
    outtextxy(6, 46, "change white edge");
    setfillstyle(SOLID_FILL, LIGHT_GRAY);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    bar3d(0, 66, 639, 126, 0, 0);
    rectangle(2, 68, 637, 124);
    draw_help_texts();
    draw_markers_and_grid(black_limit);
}

unsigned edge_hz(uint16_t period_ticks) { return static_cast<unsigned>((PIT_CLOCK + period_ticks / 2) / period_ticks); }

// The edges by number, which the screen shows only as markers and a gray bar.
void tell_edges(int selection) {
    constexpr const char* CHANGED[] = {"both edges", "black edge", "white edge"};
    char line[2 * TEXT_BUF_SIZE];
    std::snprintf(line, sizeof line, "Tuning %s: black %u ticks (%u Hz), white %u ticks (%u Hz)", CHANGED[selection],
                  static_cast<unsigned>(black_edge), edge_hz(black_edge), static_cast<unsigned>(white_edge),
                  edge_hz(white_edge));
    host_status(line);
}

void wait_while_port_shows(uint8_t first, uint8_t second) {
    // The loop ends when the port shows another code, such as the release, so one press makes one
    // step however long it is held.
    for (uint8_t key = keyboard_port(); key == first || key == second; key = keyboard_port()) {
    }
}

void draw_selector_boxes() {
    rectangle(1, 2, 150, 18);
    rectangle(1, 22, 150, 38);
    rectangle(1, 42, 150, 58);
}

// One look at the port a pass: a look waits for the next edge or tick.
void run_spectrum(uint16_t black_limit) {
    int edge_select = BOTH_EDGES;
    spectrum_viewport();
    for (uint8_t key = keyboard_port(); key != SCAN_ESC; key = keyboard_port()) {
        spectrum_pass();
        if (key == SCAN_UP) {
            edge_select = edge_select == BOTH_EDGES ? WHITE_EDGE : edge_select - 1;
            tell_edges(edge_select);
            draw_edge_selector(edge_select);
        } else if (key == SCAN_DOWN) {
            edge_select = edge_select == WHITE_EDGE ? BOTH_EDGES : edge_select + 1;
            tell_edges(edge_select);
            draw_edge_selector(edge_select);
        } else if (key == SCAN_LEFT || key == SCAN_RIGHT) {
            adjust_edges(key, edge_select, black_limit);
        }
    }
}

void leave_tuning() {
    rx_timing_stop();
    host_status("");
    setviewport(0, 0, 639, 479, 0);
    cleardevice();
}

}  // namespace

int marker_x(int32_t period_ticks) {
    // Longer periods lie further left. The mask makes the offset even and the result odd: an
    // offset of 101 becomes 100 and gives column 553.
    return 653 - ((640 * (period_ticks - SHORTEST_PERIOD) / PERIOD_BINS / PERIOD_BIN_TICKS) & 0xFFE);
}

void draw_gray_bar() {
    setviewport(0, 457, 639, 479, 0);
    const uint32_t black_hz = PIT_CLOCK / black_edge;
    const auto step_hz = static_cast<uint16_t>((PIT_CLOCK / white_edge - black_hz) / 15);
    // Each bar ends at a level boundary, and the first lies one step above black: 1553 Hz for
    // edges at 1500 Hz and 2300 Hz.
    const uint32_t first_hz = black_hz + step_hz;
    int prev = 0;
    for (int k = 0; k < GRAY_LEVELS; ++k) {
        const auto period = static_cast<int32_t>(PIT_CLOCK / (first_hz + k * step_hz));
        const int x = 640 - (640 * ((period - SHORTEST_PERIOD) >> 1) / PERIOD_BINS);
        setfillstyle(SOLID_FILL, BLACK - k);
        bar(prev, 2, x, 22);
        prev = x;
    }
    // The last shade fills what remains up to the right border.
    bar(prev, 2, 639, 22);
    spectrum_viewport();
}

void draw_edge_selector(int selection) {
    setviewport(0, 0, 639, 199, 0);
    // Thick white boxes wipe the old highlight before all three are redrawn thin and the chosen
    // one thick.
    setcolor(WHITE);
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    draw_selector_boxes();
    setcolor(BLACK);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    draw_selector_boxes();
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    // Selection 2 gives row 42, the top of the third box.
    const int top = 2 + 20 * selection;
    rectangle(1, top, 150, top + 16);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    spectrum_viewport();
    wait_while_port_shows(SCAN_UP, SCAN_DOWN);
}

void adjust_edges(uint8_t key, int selection, uint16_t limit) {
    const bool longer = key == SCAN_LEFT;
    const auto plus = [](uint16_t edge) { return static_cast<uint16_t>(edge + EDGE_STEP); };
    const auto minus = [](uint16_t edge) { return static_cast<uint16_t>(edge - EDGE_STEP); };
    const bool black_may_lengthen = plus(black_edge) < limit;
    const bool white_may_shorten = minus(white_edge) > SHORTEST_PERIOD;
    if (selection == BOTH_EDGES) {
        if (longer ? black_may_lengthen : white_may_shorten) {
            black_edge = longer ? plus(black_edge) : minus(black_edge);
            white_edge = longer ? plus(white_edge) : minus(white_edge);
        }
    } else if (selection == BLACK_EDGE) {
        if (longer && black_may_lengthen) {
            black_edge = plus(black_edge);
        } else if (!longer && static_cast<uint16_t>(black_edge - EDGE_GAP) > white_edge) {
            black_edge = minus(black_edge);
        }
    } else {
        if (longer && static_cast<uint16_t>(white_edge + EDGE_GAP) < black_edge) {
            white_edge = plus(white_edge);
        } else if (!longer && white_may_shorten) {
            white_edge = minus(white_edge);
        }
    }
    draw_gray_bar();
    tell_edges(selection);
    std::strcpy(current_setup, "none");
    wait_while_port_shows(SCAN_LEFT, SCAN_RIGHT);
}

void tuning_utility() {
    const uint16_t black_limit = compute_black_limit();
    pull_edges_into_range(black_limit);
    std::memset(spectrum.counts, 1, sizeof spectrum.counts);
    std::memset(spectrum.shown, 1, sizeof spectrum.shown);
    std::fill(std::begin(spectrum.drawn), std::end(spectrum.drawn), NOT_DRAWN);
    spectrum.x = 0;
    rx_timing_start();
    // Every pass takes a fresh sample of the period, however the ticks fall.
    timeline_polls_wake_on_edges(true);
    draw_tuning_screen(black_limit);
    draw_gray_bar();
    tell_edges(BOTH_EDGES);
    draw_edge_selector(BOTH_EDGES);
    run_spectrum(black_limit);
    leave_tuning();
}
