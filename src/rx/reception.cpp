#include "rx/reception.hpp"

#include <cstdio>
#include <cstring>

#include "core/colours.hpp"
#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "files/setup_file.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/host/host.hpp"
#include "platform/pc/keyboard.hpp"
#include "rx/edge_timing.hpp"
#include "rx/gray_mapping.hpp"
#include "widgets/alert_tones.hpp"
#include "view/screen_render.hpp"

int16_t row;
int16_t col;
uint8_t subline;

namespace {

// Level 7 lies between the two limits and breaks either run.
constexpr uint8_t DARK_FROM = 8;  // a synchronised start waits for a run of these or darker
constexpr uint8_t LIGHT_UP_TO = 6;  // then for a run of these or lighter
constexpr int DARK_RUN = 100;
constexpr int LIGHT_RUN = 15;
constexpr int16_t COARSE_ADJUST = 100;
constexpr int16_t FINE_ADJUST = 5;
constexpr int MENU_TEXT_X = 0;

struct Reception {
    // Gray levels of the upper line, kept until the lower line arrives to be paired with them.
    uint8_t line_buffer[RING_COLUMNS];
    GrayMapping mapping;
    uint16_t entry_lpm;
    int16_t entry_page_wrap;
    // The slant that counts as unchanged; leave_reception compares image_adjust with it.
    int16_t baseline_adjust;
    bool page_done;
    uint8_t last_scancode;
};

Reception reception;

enum class PassResult { go_on, page_full };

struct MenuText {
    int y;
    const char* text;
};

// The rows skip y 365, where draw_rx_menu writes the F4 line itself because its wording depends on
// the current settings.
constexpr MenuText RX_MENU_TEXTS[] = {
    {305, " <Home>  = syncro start"},
    {315, " <End>   = abort syncro start"},
    {325, " <Del>   = clear screen"},
    {335, " <F1>    = LPM select"},
    {345, " <W>     = turn page wrapping"},
    {375, " <Left>  = \\\\ image adjust"},
    {385, " <Right> = // image adjust"},
    {395, " <+>     = \\\\ fine image adjust"},
    {405, " <->     = // fine image adjust"},
    {436, " <Esc>   = return to main menu"},
};

void draw_rx_menu(uint16_t entry_lpm, int16_t entry_page_wrap) {
    setfillstyle(SOLID_FILL, OVERLAY_GRAY);
    bar3d(0, 290, 320, 302, 0, 0);
    setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
    bar3d(0, 302, 320, 479, 0, 0);
    setlinestyle(USERBIT_LINE, 0xFFFA, NORM_WIDTH);
    line(0, 462, 320, 462);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    line(0, 357, 320, 357);
    line(0, 416, 320, 416);
    line(0, 418, 320, 418);
    settextjustify(CENTER_TEXT, TOP_TEXT);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    outtextxy(160, 293, "ZELKORA rx menu");
    settextjustify(LEFT_TEXT, TOP_TEXT);
    for (const MenuText& t : RX_MENU_TEXTS) {
        outtextxy(MENU_TEXT_X, t.y, t.text);
    }
    // The key's text names what W would do.
    outtextxy(240, 345, page_wrap != 0 ? "OFF" : "ON");
    if (lpm == entry_lpm && !is_no_name(current_setup) && static_cast<int16_t>(page_wrap) == entry_page_wrap) {
        std::snprintf(text_buf, TEXT_BUF_SIZE, " <F4>    = update file %s", current_setup);
        outtextxy(MENU_TEXT_X, 365, text_buf);
    } else {
        outtextxy(MENU_TEXT_X, 365, " <F4>    = disabled");
    }
    std::snprintf(text_buf, TEXT_BUF_SIZE, " Lines Per Minute = %u", static_cast<unsigned>(lpm));
    outtextxy(MENU_TEXT_X, 468, text_buf);
}

// The settings by number, which the rx menu shows only as key names.
void tell_settings() {
    char line[TEXT_BUF_SIZE * 2];
    std::snprintf(line, sizeof line, "Receiving %u LPM, image_adjust %d, page wrapping %s, from ",
                  static_cast<unsigned>(lpm), static_cast<int>(image_adjust), page_wrap != 0 ? "ON" : "OFF");
    host_status(line + input_name());
}

// Every restart begins a row at column 0: whatever group of eight the
// interrupted row left open is dropped, since the writer fills a group anew
// before it shows it, so no part of that row is drawn late.
void restart_at_top() {
    row = 0;
    col = 0;
    subline = 1;
    ring_cursor = ring_start;
}

void new_page() {
    rx_new_page(reception.entry_lpm, reception.entry_page_wrap);
    // The screen below the current row shows the menu again, so leave_reception has to clear it
    // unless another full page comes in.
    reception.page_done = false;
}

void recompute_divisors() {
    compute_divisors();
    store_divisor_bytes();
}

void adjust_slant(int16_t step) {
    image_adjust = static_cast<int16_t>(static_cast<uint16_t>(image_adjust) + static_cast<uint16_t>(step));
    recompute_divisors();
    tell_settings();
}

uint16_t next_speed(uint16_t speed) {
    for (size_t i = 0; i < FAX_SPEEDS_LPM.size(); ++i) {
        if (FAX_SPEEDS_LPM[i] == speed) {
            return FAX_SPEEDS_LPM[(i + 1) % FAX_SPEEDS_LPM.size()];
        }
    }
    // A speed that is not in the table stays as it is.
    return speed;
}

// Counts ticks of qualifying gray in a row until `run` of them came, or End.
template <typename Qualifies>
void wait_for_run(Qualifies qualifies, int run) {
    int count = 0;
    for (;;) {
        if (tick_flag != 0) {
            tick_flag = 0;
            // One tick that does not qualify sends the count back to 0, so scattered matches never
            // add up to a run.
            count = qualifies(period_to_gray(last_period)) ? count + 1 : 0;
            if (count >= run) {
                return;
            }
        }
        // End finishes only the current wait; in a synchronised start the second wait ends early
        // too if the port still shows End.
        if (keyboard_port() == SCAN_END) {
            return;
        }
    }
}

// The phasing lines of a transmission: black with a short white pulse. After
// a long dark stretch, the picture starts with the light that ends it.
void synchronised_start() {
    // The waits take ticks without moving the position, so the first tick after them is column 0
    // of the top row. The old picture stays until new pixels overwrite it.
    restart_at_top();
    wait_for_run([](uint8_t g) { return g >= DARK_FROM; }, DARK_RUN);
    wait_for_run([](uint8_t g) { return g <= LIGHT_UP_TO; }, LIGHT_RUN);
}

void tell_setup_written(const char* name, const char* failure) {
    char line[TEXT_BUF_SIZE * 2];
    if (failure == nullptr) {
        std::snprintf(line, sizeof line, "setup %s updated", name);
    } else {
        std::snprintf(line, sizeof line, "setup %s not updated: %s", name, failure);
    }
    host_status(line);
}

void draw_double_box(int right, int bottom) {
    bar3d(3, 3, right + 2, bottom + 2, 0, 0);
    bar3d(5, 5, right, bottom, 0, 0);
}

void update_setup_file() {
    reception.baseline_adjust = image_adjust;
    new_page();
    if (lpm == reception.entry_lpm && !is_no_name(current_setup)) {
        // The writer may use text_buf for the file's path: the message is kept apart.
        char message[TEXT_BUF_SIZE];
        std::snprintf(message, sizeof message, "Setup file : %s updated.", current_setup);
        char name[NAME_SIZE];
        std::snprintf(name, sizeof name, "%s", current_setup);
        if (write_setup(current_setup) == 0) {
            std::memcpy(text_buf, message, sizeof message);
            const int w = textwidth(text_buf);
            draw_double_box(w + 15, 30);
            outtextxy(10, 15, text_buf);
            tell_setup_written(name, nullptr);
        } else {
            tell_setup_written(name, dos_failure_reason());
            alert_tones(3);
        }
        return;
    }
    host_status(is_no_name(current_setup)
                    ? "setup not updated: no setup file name (U loads one, W in the main menu writes one)"
                    : "setup not updated: the speed is not the one reception started at (W in the main menu writes a new setup)");
    draw_double_box(374, 40);
    outtextxy(10, 25, "Select <W> from the main menu to save changes");
    std::strcpy(text_buf, "Can't update, missing setup file name !!!");
    outtextxy(10, 15, text_buf);
}

void act_on_key(uint8_t key) {
    switch (key) {
        case SCAN_HOME: synchronised_start(); break;
        case SCAN_DEL: new_page(); break;
        case SCAN_W:
            page_wrap = page_wrap == 0 ? 1 : 0;
            new_page();
            tell_settings();
            break;
        case SCAN_F1:
            lpm = next_speed(lpm);
            new_page();
            recompute_divisors();
            tell_settings();
            break;
        case SCAN_F4: update_setup_file(); break;
        case SCAN_LEFT: adjust_slant(COARSE_ADJUST); break;
        case SCAN_RIGHT: adjust_slant(-COARSE_ADJUST); break;
        case SCAN_KP_PLUS: adjust_slant(FINE_ADJUST); break;
        case SCAN_KP_MINUS: adjust_slant(-FINE_ADJUST); break;
        default: break;
    }
}

// A held key repeats its make code: only a new one acts.
void take_key(uint8_t key) {
    if ((key & SCAN_BREAK_BIT) == 0 && key != reception.last_scancode) {
        act_on_key(key);
    }
    // Break codes are stored too, so a release makes the next press of the same key count as new:
    // F1, its break code and F1 again step the speed twice.
    reception.last_scancode = key;
}

PassResult finish_line() {
    col = 0;
    // This returns with a tick already waiting in tick_flag, which the receive loop takes as the
    // first pixel of the next line.
    line_end_handshake();
    // subline goes 1, 2 and back to 1, so row moves on only after the lower line of a pair.
    if (++subline == SUBLINE_LIMIT) {
        subline = 1;
        ++row;
    }
    if (row == RING_ROWS) {
        row = 0;
        reception.page_done = true;
        // The ring holds one page, and the next row overwrites it from the start. page_done stays
        // set when wrapping goes on, because every screen row then holds picture data.
        ring_cursor = ring_start;
        if (page_wrap == 0) {
            return PassResult::page_full;
        }
    }
    return PassResult::go_on;
}

PassResult take_pixel() {
    // The flag is cleared first, because the timeline holds back the next tick while it is set.
    tick_flag = 0;
    const uint8_t g = period_to_gray(last_period);
    uint8_t& upper = reception.line_buffer[col];
    if (subline == 1) {
        upper = g;
        plot_gray(col, row, g);
    } else {
        *ring_cursor++ = static_cast<uint8_t>(g * 16 + upper);
        plot_gray(col, row, static_cast<uint8_t>((upper + g) >> 1));
    }
    if (++col == RING_COLUMNS) {
        return finish_line();
    }
    return PassResult::go_on;
}

void receive_until_done() {
    // Esc is checked before each pass, while other keys are acted on after any waiting tick has
    // been taken.
    while (keyboard_port() != SCAN_ESC) {
        if (tick_flag != 0 && take_pixel() == PassResult::page_full) {
            return;
        }
        take_key(keyboard_port());
    }
}

void clear_below_current_row() {
    putpixel(0, 0, WHITE);
    setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
    // Below the last row there is nothing to clear.
    if (row + 1 < RING_ROWS) {
        bar(0, row + 1, 640, 479);
    }
}

void leave_reception() {
    rx_timing_stop();
    host_status("");
    if (!reception.page_done) {
        clear_below_current_row();
    }
    std::strcpy(current_image, NO_NAME);
    if (image_adjust != reception.baseline_adjust || lpm != reception.entry_lpm) {
        std::strcpy(current_setup, NO_NAME);
    }
}

}  // namespace

uint8_t period_to_gray(uint16_t period_ticks) { return gray_of_period(reception.mapping, period_ticks); }

void rx_new_page(uint16_t entry_lpm, int16_t entry_page_wrap) {
    putpixel(0, 0, WHITE);
    cleardevice();
    ring_clear();
    restart_at_top();
    // The menu is drawn last, since cleardevice would wipe it.
    draw_rx_menu(entry_lpm, entry_page_wrap);
}

void receive_image() {
    reception.last_scancode = 0;
    reception.baseline_adjust = image_adjust;
    reception.entry_lpm = lpm;
    reception.entry_page_wrap = static_cast<int16_t>(page_wrap);
    rx_timing_start();
    reception.mapping = make_gray_mapping(black_edge, white_edge);
    rx_new_page(reception.entry_lpm, reception.entry_page_wrap);
    reception.page_done = false;
    view_origin = ring_start;
    tell_settings();
    try {
        receive_until_done();
    } catch (const ProgramClosed&) {
        // A closed window stops reception as Esc does.
        leave_reception();
        throw;
    }
    leave_reception();
}

void reset_reception_state() {
    row = 0;
    col = 0;
    // Reception needs subline to be 1 or 2; restart_at_top sets it to 1 before the first pixel.
    subline = 0;
    reception = Reception{};
}
