#include "ui/file_commands.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/colours.hpp"
#include "core/state.hpp"
#include "files/fax_file.hpp"
#include "files/file_name.hpp"
#include "files/pcx_export.hpp"
#include "files/setup_file.hpp"
#include "widgets/text_entry.hpp"
#include "platform/host/host.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/dos_drive.hpp"
#include "platform/pc/graphics.hpp"
#include "widgets/alert_tones.hpp"
#include "ui/dialogs.hpp"
#include "widgets/boxes.hpp"
#include "ui/main_menu.hpp"
#include "view/screen_render.hpp"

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

// The prompt and the name typed after it, with the extension; false on Esc.
bool ask_name(const char* prompt, int16_t entry_x, const char* extension, char (&name)[NAME_SIZE]) {
    outtextxy(16, 225, prompt);
    if (enter_text(entry_x, 225, 0) != 0) {
        return false;
    }
    make_file_name(name, text_buf, extension);
    return true;
}

bool names_a_file(const char* name) { return std::strcmp(name, "none") != 0; }

// The file a command wrote, with the directory that is drive C:, or why it wrote none.
void tell_written(const char* what, const char* dos_path, bool written) {
    const std::string line = written ? std::string(what) + " written: " + dos_path + " (drive C: is " + dos_drive_dir() + ")"
                                     : std::string(what) + " not written: " + dos_path + ": " + dos_failure_reason();
    host_status(line);
}

void tell_nothing_written(const char* what) { host_status(std::string(what) + " not written: no name given"); }

}  // namespace

void save_command() {
    char name[NAME_SIZE];
    // Only a picture that reached its file counts as saved, so that R asks
    // again after a save that failed.
    if (!ask_name("Image name :", 120, ".FAX", name)) {
        tell_nothing_written("image");
    } else if (save_image(name) == 0) {
        image_unsaved = 0;
        tell_written("image", (std::string(image_path) + name).c_str(), true);
    } else {
        tell_written("image", (std::string(image_path) + name).c_str(), false);
    }
    restore_menu_area();
}

void load_command() {
    if (load_image() != 0) {
        show_failure_message();
        restore_menu_area();
    } else if (names_a_file(current_image)) {
        cleardevice();
        redraw_pending = 1;
        render_view();
    } else {
        restore_menu_area();
    }
}

void pcx_command() {
    char name[NAME_SIZE];
    if (ask_name("PCX file name :", 144, ".pcx", name)) {
        const bool written = export_pcx(name) == 0;
        tell_written("PCX picture", (std::string(image_path) + name).c_str(), written);
    } else {
        tell_nothing_written("PCX picture");
    }
    restore_menu_area();
}

void setup_load_command() {
    if (load_setup(1) != 0) {
        show_failure_message();
    }
    restore_menu_area();
}

void setup_write_command() {
    char name[NAME_SIZE];
    if (ask_name("Setup name : ", 120, ".DAT", name)) {
        const bool written = write_setup(name) == 0;
        tell_written("setup", name, written);
        alert_tones(written ? 5 : 3);
    } else {
        tell_nothing_written("setup");
    }
    restore_menu_area();
}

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

    char working_dir[IMAGE_PATH_SIZE - 1] = "";  // room for the backslash that follows
    if (!dos_getcwd(working_dir, WORKING_DIR_MAX + 1)) {
        working_dir[0] = '\0';
    }
    remove_trailing_backslash(working_dir);
    if (image_path[0] == '\0') {
        std::strcpy(image_path, working_dir);
    }

    wipe_status_box();
    // The path is tested as every file name will use it, with its backslash:
    // one the drive refuses (C:\\, a file) is as invalid as a missing one.
    std::strcat(image_path, "\\");
    if (!dos_path_exists(image_path)) {
        outtextxy(8, 197, "Error !!! Invalid path.");
        alert_tones(3);
        read_whole_key();
        std::snprintf(image_path, sizeof image_path, "%s\\", working_dir);
    }
    restore_menu_area();
}
