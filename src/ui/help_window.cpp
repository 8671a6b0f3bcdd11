/*
 * Draws a page of pointer instructions, then polls mouse and keyboard in turn until one of them
 * reports movement. Lines marked mouse_only are left out when no mouse is present, and then only
 * an arrow key ends the wait.
 */
#include "ui/help_window.hpp"

#include "core/colours.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "widgets/overlay.hpp"
#include "widgets/pointer.hpp"

namespace {


struct HelpLine {
    int x;
    int y;
    bool mouse_only;
    const char* text;
};

constexpr HelpLine HELP_LINES[] = {
    {4, 35, false, " Use <Left><Right><Up> & <Down>  keys"},
    {4, 45, false, "to move the pointer inside the  video"},
    {4, 55, false, "screen area."},
    {4, 75, false, " Use <Scroll Lock> to  fine  adjust the"},
    {4, 85, false, "position.(When it's turned on the speed"},
    {4, 95, false, "of the pointer movements  is decreased)"},
    {4, 125, false, " Use <Enter> to select <Esc> to abort."},
    {4, 145, true, " ZELKORA detect a mouse driver,you can"},
    {4, 155, true, "use it instead of the  keyboard  keys ."},
    {4, 165, true, "Left  button is the same  of  <Enter> ,"},
    {4, 175, true, "Right button is the same  of  <Esc> ."},
    {28, 205, true, " Move the mouse on your desk , or"},
    {28, 215, false, "press <Left><Right><Up> or <Down>"},
    {28, 225, false, "to delete this window and  begin."},
};

void draw_help_window() {
    draw_overlay_window("ZELKORA help", 202, 238);
    setcolor(BLACK);
    for (const HelpLine& line : HELP_LINES) {
        if (!line.mouse_only || mouse_present) {
            outtextxy(line.x, line.y, line.text);
        }
    }
    // Motion made while the window was being drawn does not count.
    if (mouse_present) {
        mouse_service(MOUSE_MOTION);
    }
}

bool pointer_moved() {
    if (!mouse_present) {
        return false;
    }
    // After this call mouse_x and mouse_y are read as a displacement, not a position, so any
    // nonzero value means movement.
    mouse_service(MOUSE_MOTION);
    return mouse_x != 0 || mouse_y != 0;
}

bool arrow_key_pressed() {
    // An extended key arrives as 0 followed by its scan code. Testing key_waiting first keeps the
    // polling loop from reading when no key is there; an ordinary key is consumed here and
    // ignored.
    if (!key_waiting() || read_key() != 0) {
        return false;
    }
    const int scan = read_key();
    return scan == SCAN_UP || scan == SCAN_LEFT || scan == SCAN_RIGHT || scan == SCAN_DOWN;
}

}  // namespace

void help_window() {
    draw_help_window();
    while (!pointer_moved() && !arrow_key_pressed()) {
    }
}
