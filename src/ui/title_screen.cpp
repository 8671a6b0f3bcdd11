/*
 * Paints the gray-bar title page and lets the user correct port, interrupt line and gray levels
 * while looking at it. setup_utility draws the page once, then loops: refresh the changing parts,
 * read a key, act on it. store_credit_characters has to run before the first draw, because the
 * credit line is rebuilt from credit_pool.
 */
#include "ui/title_screen.hpp"

#include <array>
#include <cstring>

#include "core/colours.hpp"
#include "core/state.hpp"
#include "files/config_file.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "widgets/alert_tones.hpp"
#include "widgets/overlay.hpp"

int sel;

namespace {

constexpr int BAR_WIDTH = 40;
constexpr int BAR_BOTTOM = 319;
// The end entries cannot be selected, so with sel from 1 to 14 the neighbours sel - 1 and sel + 1
// stay within 0 to 15.
constexpr int FIRST_SELECTABLE = 1;
constexpr int LAST_SELECTABLE = 14;
constexpr int INITIAL_SEL = 7;

// The credit line is a fixed text and fourteen characters that live only
// masked, each at its own place of a scattered pool.
constexpr const char* CREDIT_FIXED = "(c) 2026 ";
constexpr int CREDIT_LENGTH = 14;
constexpr uint8_t CREDIT_MASKS[2] = {0x5A, 0xC3};
constexpr std::array<uint8_t, CREDIT_LENGTH> CREDIT_PLACES = {
    41, 7, 88, 19, 63, 2, 75, 30, 96, 54, 13, 69, 47, 101};

// The fixed array size makes a text of any other length fail to compile. unmask_credit applies the
// same XOR again to get the characters back.
consteval std::array<uint8_t, CREDIT_LENGTH> mask_credit(const char (&text)[CREDIT_LENGTH + 1]) {
    std::array<uint8_t, CREDIT_LENGTH> masked{};
    for (int i = 0; i < CREDIT_LENGTH; ++i) {
        masked[i] = static_cast<uint8_t>(text[i] ^ CREDIT_MASKS[i % 2]);
    }
    return masked;
}

constexpr std::array<uint8_t, CREDIT_LENGTH> MASKED_CREDIT = mask_credit("Zelkora makers");
uint8_t credit_pool[104];

void unmask_credit(char* text) {
    for (int i = 0; i < CREDIT_LENGTH; ++i) {
        text[i] = static_cast<char>(credit_pool[CREDIT_PLACES[i]] ^ CREDIT_MASKS[i % 2]);
    }
    text[CREDIT_LENGTH] = '\0';
}

void draw_gray_bars() {
    for (int colour = BLACK; colour >= 1; --colour) {
        setfillstyle(SOLID_FILL, colour);
        bar(BAR_WIDTH * (BLACK - colour), 0, BAR_WIDTH * (16 - colour), BAR_BOTTOM);
    }
}

void draw_with_shadow(int x, int y, const char* text) {
    setcolor(BLACK);
    outtextxy(x, y, text);
    setcolor(WHITE);
    outtextxy(x + 3, y + 3, text);
    setcolor(BLACK);
}

// The texts stop before the address's last digit, the 8 shared by all four ports. At 8 pixels a
// character, 15 characters from column 272 end at 392, where draw_setup_line puts that 8.
const char* port_text(uint8_t port) {
    switch (port) {
        case 1: return "1: at addr. 03F";
        case 2: return "2: at addr. 02F";
        case 3: return "3: at addr. 03E";
        case 4: return "4: at addr. 02E";
        default: return "";
    }
}

constexpr PanelText SETUP_HELP_TEXTS[] = {
    {8, 435, "<F1> to change serial port, <F2> to swap IRQ number."},
    {8, 450, "<Left>/<Right> to select the gray-bar,"},
    {312, 450, " <Up>/<Down> to adjust its brightness."},
    {8, 465, "<Enter> to save the changes and continue,"},
    {328, 465, " <Esc> to continue without save."},
};

// Steps 1, 2, 3, 4 and back to 1. It also overwrites an interrupt choice made earlier with F2.
void next_port() {
    com_port = static_cast<uint8_t>(com_port + 1);
    if (com_port == 5) {
        com_port = 1;
    }
    // Ports 2 and 4 usually sit on IRQ3, ports 1 and 3 on IRQ4.
    irq_swap = (com_port % 2 == 0) ? 1 : 0;
}

// Levels may not rise from one entry to the next, though equal ones are allowed. With neighbours
// at 40 and 30, a level of 39 may go up to 40, but at 40 the key only sounds a tone.
void brighten_selected() {
    if (gray_table[sel] < gray_table[sel - 1]) {
        set_gray_level(sel, static_cast<uint8_t>(gray_table[sel] + 1));
    } else {
        alert_tones(1);
    }
}

void darken_selected() {
    if (gray_table[sel] > gray_table[sel + 1]) {
        set_gray_level(sel, static_cast<uint8_t>(gray_table[sel] - 1));
    } else {
        alert_tones(1);
    }
}

void setup_extended_key(int scan) {
    switch (scan) {
        case SCAN_F1: next_port(); break;
        case SCAN_F2: irq_swap = irq_swap ? 0 : 1; break;
        // The bars run from BLACK at the left down to colour 1, so moving left means a higher sel;
        // from 14 it wraps to 1.
        case SCAN_LEFT: sel = sel == LAST_SELECTABLE ? FIRST_SELECTABLE : sel + 1; break;
        case SCAN_RIGHT: sel = sel == FIRST_SELECTABLE ? LAST_SELECTABLE : sel - 1; break;
        case SCAN_UP: brighten_selected(); break;
        case SCAN_DOWN: darken_selected(); break;
        default: alert_tones(3); break;
    }
}

}  // namespace

void store_credit_characters() {
    for (int i = 0; i < CREDIT_LENGTH; ++i) {
        credit_pool[CREDIT_PLACES[i]] = MASKED_CREDIT[i];
    }
}

void draw_title_screen() {
    char credit[CREDIT_LENGTH + 1];
    unmask_credit(credit);
    char credit_line[TEXT_BUF_SIZE];
    std::strcpy(credit_line, CREDIT_FIXED);
    std::strcat(credit_line, credit);

    draw_gray_bars();
    settextjustify(CENTER_TEXT, TOP_TEXT);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 6);
    draw_with_shadow(320, 200, "ZELKORA");
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);
    draw_with_shadow(320, 270, "Rev. " ZELKORA_VERSION);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 3);
    outtextxy(320, 350, credit_line);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    outtextxy(320, 380, "Radio facsimile receiver and viewer");
    outtextxy(320, 390, "640 x 480 pixels, 16 gray levels");
    draw_setup_line(0);
    // draw_setup_line leaves small, left-aligned text in force. Both callers next write a centred
    // line at column 320, so alignment and size are set again.
    settextjustify(CENTER_TEXT, TOP_TEXT);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
}

void draw_setup_line(int p) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setfillstyle(SOLID_FILL, LIGHT_GRAY);
    if (p == 0) {
        bar3d(0, 325, 639, 350, 0, 0);
        rectangle(2, 327, 637, 348);
    } else {
        // Only the characters that can differ are wiped: the port number, the last two address
        // digits shown by port_text, and the interrupt number. The rest is redrawn over itself
        // unchanged.
        bar(272, 335, 279, 345);
        bar(376, 335, 391, 345);
        bar(592, 335, 599, 345);
    }
    outtextxy(272, 335, port_text(com_port));
    outtextxy(592, 335, irq_swap ? "3" : "4");
    if (p == 0) {
        outtextxy(40, 335, "Setup is... serial port = COM");
        outtextxy(392, 335, "8; serial interrupt = IRQ");
        return;
    }
    // The white strip wipes the previous marker. It spans p from 1 to 14: the last marker ends at
    // 40 * 14 + 39 = 599.
    setfillstyle(SOLID_FILL, WHITE);
    bar3d(40, 155, 599, 165, 0, 0);
    setfillstyle(CLOSE_DOT_FILL, BLACK);
    bar3d(BAR_WIDTH * p, 155, BAR_WIDTH * p + 39, 165, 0, 0);
}

void setup_utility() {
    sel = INITIAL_SEL;
    draw_title_screen();
    outtextxy(320, 410, "SETUP UTILITY");
    draw_bottom_panel(430, SETUP_HELP_TEXTS);
    for (;;) {
        draw_setup_line(BLACK - sel);
        const int code = read_key();
        if (code == KEY_ENTER || code == KEY_ESC) {
            // Esc skips this write but leaves the changes in force. A failed write sounds a tone
            // and the program still continues.
            if (code == KEY_ENTER && !write_config()) {
                alert_tones(3);
            }
            break;
        }
        if (code != 0) {
            alert_tones(3);
            continue;
        }
        setup_extended_key(read_key());
    }
    cleardevice();
}
