#include "ui/main_menu.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/state.hpp"
#include "files/text_entry.hpp"
#include "platform/dos.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "rx/tuning.hpp"
#include "ui/alert_tones.hpp"
#include "ui/overlay.hpp"
#include "ui/startup.hpp"

uint8_t image_unsaved;

namespace {

constexpr int MENU_COLOUR = 5;
constexpr int WORKING_DIR_MAX = 25;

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

void restore_menu_area() { putimage(0, 0, menu_save_buffer, COPY_PUT); }

void draw_status_lines() {
    std::snprintf(text_buf, sizeof text_buf, " Current LPM : %3i    Page wrapping %s", lpm,
                  page_wrap ? "ON" : "OFF");
    outtextxy(0, 190, text_buf);
    std::snprintf(text_buf, sizeof text_buf, " Current image : %s", current_image);
    outtextxy(0, 200, text_buf);
    std::snprintf(text_buf, sizeof text_buf, " Current setup : %s", current_setup);
    outtextxy(0, 210, text_buf);
}

void remove_trailing_backslash(char* path) {
    const size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '\\') {
        path[length - 1] = '\0';
    }
}

void wipe_status_box() {
    setfillstyle(SOLID_FILL, MENU_COLOUR);
    bar3d(2, 185, 318, 220, 0, 0);
}

void change_image_path() {
    wipe_status_box();
    std::snprintf(text_buf, sizeof text_buf, "Path is : %s", image_path);
    outtextxy(8, 197, text_buf);
    outtextxy(8, 225, "New Path :");
    setfillstyle(EMPTY_FILL, MENU_COLOUR);
    if (enter_text(96, 225, 1) != 0) {
        restore_menu_area();
        return;
    }
    std::strcpy(image_path, text_buf);
    remove_trailing_backslash(image_path);

    char working_dir[TEXT_BUF_SIZE] = "";
    if (!dos_getcwd(working_dir, WORKING_DIR_MAX + 1)) {
        working_dir[0] = '\0';
    }
    remove_trailing_backslash(working_dir);
    if (image_path[0] == '\0') {
        std::strcpy(image_path, working_dir);
    }

    wipe_status_box();
    if (!dos_path_exists(image_path)) {
        outtextxy(8, 197, "Error !!! Invalid path.");
        alert_tones(3);
        read_whole_key();
        std::strcpy(image_path, working_dir);
    }
    std::strcat(image_path, "\\");
    restore_menu_area();
}

void run_command(int key) {
    switch (key) {
        case 'T':
            restore_menu_area();
            tuning_utility();
            redraw_pending = 1;
            break;
        case 'C':
            change_image_path();
            break;
        default:
            restore_menu_area();
            alert_tones(3);
            break;
    }
}

void quit_or_stay(bool& quit) {
    restore_menu_area();
    quit = confirm(198, "Quit this session of Zelkora?");
    putimage(162, 225, menu_save_buffer, COPY_PUT);
    if (!quit) {
        menu_shown = 0;
    }
}

void toggle_menu() {
    menu_shown = !menu_shown;
    if (menu_shown) {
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

int read_whole_key() {
    const int code = read_key();
    if (code == 0) {
        read_key();
    }
    return code;
}

bool confirm(int x, const char* question) {
    getimage(162, 225, 478, 242, menu_save_buffer);
    bar3d(162, 225, 478, 242, 0, 0);
    bar3d(164, 227, 476, 240, 0, 0);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(x, 230, question);
    alert_tones(3);
    for (;;) {
        const int answer = std::toupper(read_whole_key());
        if (answer == 'Y' || answer == 'N') {
            return answer == 'Y';
        }
        alert_tones(3);
    }
}

void show_failure_message() {
    bar(1, 230, 319, 239);
    outtextxy(0, 230, text_buf);
    alert_tones(3);
    read_whole_key();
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
            menu_shown = 0;
            run_command(key);
        }
        discard_keys();
    }
}

void reset_main_loop_state() { image_unsaved = 0; }
