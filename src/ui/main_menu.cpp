/*
 * Draws the main menu over a corner of the picture and turns key presses into commands. main_loop
 * reads a key, hides or shows the menu on Esc, and passes other keys to run_command only while
 * menu_shown is set. That flag must agree with what is on the screen, so the code that draws or
 * removes the menu has to keep it up to date.
 */
#include "ui/main_menu.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/state.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "rx/reception.hpp"
#include "rx/tuning.hpp"
#include "widgets/alert_tones.hpp"
#include "ui/dialogs.hpp"
#include "widgets/boxes.hpp"
#include "ui/file_commands.hpp"
#include "ui/help_window.hpp"
#include "widgets/overlay.hpp"
#include "view/image_operations.hpp"
#include "widgets/screen_buffers.hpp"
#include "view/screen_render.hpp"

uint8_t image_unsaved;

namespace {

struct MenuLine {
    int y;
    const char* text;
};

constexpr MenuLine MENU_LINES[] = {
    {15, " <R> = image Reception"},
    {25, " <T> = Tuning utility"},
    {35, " <O> = set Origin"},
    {45, " <H> = Horizontal image mirror"},
    {55, " <V> = Vertical image mirror"},
    {65, " <N> = Negate (reverse) color"},
    {75, " <Z> = Zoom selected zone"},
    {85, " <S> = Save image"},
    {95, " <L> = Load image/List images"},
    {105, " <P> = create 1280x960pixels Pcx image"},
    {115, " <C> = Change current path for images"},
    {125, " <U> = Up load setup"},
    {135, " <W> = Write new setup"},
    {175, " <Q> = Quit program"},
};

void draw_status_lines() {
    // text_buf is shared by the three lines, so each must be drawn before the next is formatted.
    std::snprintf(text_buf, sizeof text_buf, " Current LPM : %3i    Page wrapping %s", lpm,
                  page_wrap ? "ON" : "OFF");
    outtextxy(0, 190, text_buf);
    std::snprintf(text_buf, sizeof text_buf, " Current image : %s", current_image);
    outtextxy(0, 200, text_buf);
    std::snprintf(text_buf, sizeof text_buf, " Current setup : %s", current_setup);
    outtextxy(0, 210, text_buf);
}

// A picture with no file that reception would overwrite is asked about first.
void receive_with_check() {
    restore_menu_area();
    if (std::strcmp(current_image, "none") != 0 || image_unsaved == 0) {
        image_unsaved = 1;
        receive_image();
        return;
    }
    if (confirm(174, "This image is not saved....Continue?")) {
        image_unsaved = 1;
        receive_image();
    } else {
        close_confirm();
    }
}

void tune() {
    restore_menu_area();
    tuning_utility();
    // show_main_menu clears the screen, picture included, so the next render has to draw
    // everything. It also sets menu_shown again, which brings the user back to a working menu.
    redraw_pending = 1;
    show_main_menu();
}

// O and Z: the pointer's help first, then the picture without the menu.
void with_pointer_help(void (*operation)()) {
    help_window();
    restore_menu_area();
    operation();
}

// H, V and N do not restore the menu area, because they end by drawing the whole picture again. An
// unknown key removes the menu and sounds a tone.
void run_command(int key) {
    switch (key) {
        case 'R': receive_with_check(); break;
        case 'T': tune(); break;
        case 'O': with_pointer_help(set_origin); break;
        case 'Z': with_pointer_help(zoom_zone); break;
        case 'H': mirror_horizontal(); break;
        case 'V': mirror_vertical(); break;
        case 'N': negate_image(); break;
        case 'S': save_command(); break;
        case 'L': load_command(); break;
        case 'P': pcx_command(); break;
        case 'C': path_command(); break;
        case 'U': setup_load_command(); break;
        case 'W': setup_write_command(); break;
        default:
            restore_menu_area();
            alert_tones(3);
            break;
    }
}

void quit_or_stay(bool& quit) {
    restore_menu_area();
    quit = confirm(198, "Quit this session of Zelkora?");
    close_confirm();
    // Q skips the clearing in main_loop, so the flag is cleared here once the menu is gone.
    if (!quit) {
        menu_shown = 0;
    }
}

void toggle_menu() {
    menu_shown = !menu_shown;
    if (menu_shown) {
        // Captured afresh each time, since the picture may have changed while the menu was hidden.
        getimage(0, 0, 320, 240, menu_save_buffer);
        draw_main_menu();
    } else {
        restore_menu_area();
    }
}

}  // namespace

void draw_main_menu() {
    draw_overlay_window("ZELKORA main menu", 185, 220);
    for (const MenuLine& line : MENU_LINES) {
        outtextxy(0, line.y, line.text);
    }
    draw_status_lines();
}

void main_loop() {
    bool quit = false;
    while (!quit) {
        if (!key_waiting()) {
            continue;
        }
        const int key = std::toupper(read_key());
        if (key == KEY_ESC) {
            toggle_menu();
        } else if (!menu_shown) {
            // While the menu is hidden, keys do nothing at all.
        } else if (key == 'Q') {
            quit_or_stay(quit);
        } else {
            // Cleared before the command, not after it: tune sets the flag again through
            // show_main_menu, and a later clearing would leave a visible menu that ignores its
            // keys.
            menu_shown = 0;
            run_command(key);
        }
        // Drops keys typed during a command, and the scan code still waiting when read_key
        // returned 0 for an extended key.
        discard_keys();
    }
}

void reset_main_loop_state() { image_unsaved = 0; }
