/*
 * Keeps one pointer state that the host side writes and the mouse services read. Each service
 * first goes through pointer_readable, which polls the host so that input already due lands in the
 * state before it is used. With no pointer present the services return early and leave the
 * caller's arguments untouched.
 */
#include "platform/pc/mouse.hpp"

#include <algorithm>
#include <limits>

#include "platform/pc/frame.hpp"
#include "platform/host/host.hpp"
#include "platform/pc/private/pointer_events.hpp"

namespace {

struct Pointer {
    bool present = false;
    int x = SCREEN_WIDTH / 2;  // a driver starts with the pointer in the middle
    int y = SCREEN_HEIGHT / 2;
    uint8_t buttons = 0;
    int motion_x = 0;
    int motion_y = 0;
};

Pointer pointer;

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t to_int16(int value) {
    return static_cast<int16_t>(std::clamp<int>(value, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max()));
}

// Every read takes in the input that is due, as a driver's state is always current.
bool pointer_readable() {
    check_open();
    host().poll_input();
    return pointer.present;
}

}  // namespace

void pointer_moved_to(int x, int y) {
    x = std::clamp(x, 0, SCREEN_WIDTH - 1);
    y = std::clamp(y, 0, SCREEN_HEIGHT - 1);
    // Motion counts the clamped move, so pushing against an edge adds nothing: from x = 5, a move
    // to -20 lands on 0 and adds -5.
    pointer.motion_x += x - pointer.x;
    pointer.motion_y += y - pointer.y;
    pointer.x = x;
    pointer.y = y;
}

void pointer_buttons_now(uint8_t buttons) { pointer.buttons = buttons; }

void set_pointer_available(bool present) { pointer.present = present; }

void reset_pointer() { pointer = Pointer{}; }

bool pointer_reset() {
    if (!pointer_readable()) {
        return false;
    }
    pointer.motion_x = 0;
    pointer.motion_y = 0;
    return true;
}

void pointer_position(int16_t& x, int16_t& y, uint8_t& buttons) {
    if (!pointer_readable()) {
        return;
    }
    x = to_int16(pointer.x);
    y = to_int16(pointer.y);
    buttons = pointer.buttons;
}

void pointer_set_position(int16_t x, int16_t y) {
    if (!pointer_readable()) {
        return;
    }
    // Placing the pointer is not motion: the counters only see the user's moves.
    pointer.x = std::clamp<int>(x, 0, SCREEN_WIDTH - 1);
    pointer.y = std::clamp<int>(y, 0, SCREEN_HEIGHT - 1);
    // The new position is stored before the warp, so a host report of that same position adds no
    // motion.
    host().warp_pointer(pointer.x, pointer.y);
}

void pointer_motion(int16_t& dx, int16_t& dy) {
    if (!pointer_readable()) {
        return;
    }
    dx = to_int16(pointer.motion_x);
    dy = to_int16(pointer.motion_y);
    pointer.motion_x = 0;
    pointer.motion_y = 0;
}
