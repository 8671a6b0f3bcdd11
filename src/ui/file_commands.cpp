#include "ui/file_commands.hpp"

#include <cstdio>
#include <cstring>

#include "core/colours.hpp"
#include "core/state.hpp"
#include "files/text_entry.hpp"
#include "platform/dos.hpp"
#include "platform/graphics.hpp"
#include "ui/alert_tones.hpp"
#include "ui/dialogs.hpp"

namespace {

constexpr int WORKING_DIR_MAX = 25;

void remove_trailing_backslash(char* path) {
    const size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '\\') {
        path[length - 1] = '\0';
    }
}

void wipe_status_box() {
    setfillstyle(SOLID_FILL, OVERLAY_GRAY);
    bar3d(2, 185, 318, 220, 0, 0);
}

void not_yet_built() {
    restore_menu_area();
    alert_tones(3);
}

}  // namespace

void save_command() { not_yet_built(); }
void load_command() { not_yet_built(); }
void pcx_command() { not_yet_built(); }
void setup_load_command() { not_yet_built(); }
void setup_write_command() { not_yet_built(); }

void path_command() {
    wipe_status_box();
    std::snprintf(text_buf, sizeof text_buf, "Path is : %s", image_path);
    outtextxy(8, 197, text_buf);
    outtextxy(8, 225, "New Path :");
    setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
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
