/*
 * Passes numbered requests to the mouse driver through shared variables. MOUSE_RESET has to come
 * first: it sets mouse_present, and while that is 0 the other requests do nothing and leave
 * coordinates and buttons unchanged. Unknown numbers are ignored.
 */
#include "widgets/pointer.hpp"

#include "platform/pc/mouse.hpp"

int16_t mouse_x;
int16_t mouse_y;
uint16_t mouse_present;
uint8_t pointer_buttons;

namespace {
constexpr uint16_t DRIVER_INSTALLED = 0xFFFF;
}

void mouse_service(int function) {
    switch (function) {
        case MOUSE_RESET:
            mouse_present = pointer_reset() ? DRIVER_INSTALLED : 0;
            break;
        case MOUSE_POSITION:
            if (mouse_present) {
                pointer_position(mouse_x, mouse_y, pointer_buttons);
            }
            break;
        // The target is read from mouse_x and mouse_y, so the caller sets them beforehand.
        case MOUSE_SET_POSITION:
            if (mouse_present) {
                pointer_set_position(mouse_x, mouse_y);
            }
            break;
        case MOUSE_MOTION:
            if (mouse_present) {
                pointer_motion(mouse_x, mouse_y);
            }
            break;
        default:
            break;
    }
}

void reset_pointer_state() {
    mouse_x = 0;
    mouse_y = 0;
    mouse_present = 0;
    pointer_buttons = 0;
}
