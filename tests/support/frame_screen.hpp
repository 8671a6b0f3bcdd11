#pragma once
// The frame as a test sees a snapped screen, for checks of what the code
// under test draws when it runs in the test itself.
#include "platform/pc/frame.hpp"
#include "support/screen_check.hpp"

inline Screen frame_screen() {
    Screen screen;
    const auto* first = &frame().pixels[0][0];
    screen.colours.assign(first, first + 640 * 480);
    return screen;
}
