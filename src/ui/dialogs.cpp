/*
 * Shows the main menu and takes it away through one shared buffer, which must be filled before
 * drawing.
 */
#include "ui/dialogs.hpp"

#include "platform/pc/graphics.hpp"
#include "core/state.hpp"
#include "ui/main_menu.hpp"
#include "widgets/screen_buffers.hpp"

void show_main_menu() {
    cleardevice();
    getimage(0, 0, 320, 240, menu_save_buffer);
    draw_main_menu();
    menu_shown = 1;
}

void restore_menu_area() { putimage(0, 0, menu_save_buffer, COPY_PUT); }
