/*
 * Opens the help window with and without a mouse and checks what it draws and what ends it. Input
 * is queued or scheduled before help_window() is called, because the call returns only once the
 * window has ended. The frame is then inspected by counting dark pixels in the rows where text
 * should or should not be.
 */
#include "ui/help_window.hpp"

#include <gtest/gtest.h>

#include "core/state.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/private/pointer_events.hpp"
#include "support/screen_test.hpp"
#include "widgets/pointer.hpp"

namespace {

class HelpWindow : public ScreenTest {
protected:
    // Both rows are included; columns 4 to 315 leave out the window's border, which would be
    // counted as text.
    static int black_pixels(int top, int bottom) {
        int count = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 4; x < 316; ++x) {
                count += frame().pixels[y][x] == 15;
            }
        }
        return count;
    }
};

TEST_F(HelpWindow, WithoutAMouseShowsNineLinesAndWaitsForAnArrow) {
    mouse_service(MOUSE_RESET);
    // The first four must not end the window. Left, the last, does, and the queue is empty
    // afterwards.
    for (const char* name : {"Enter", "Esc", "a", "F1", "Left"}) {
        press(name);
    }
    help_window();
    EXPECT_FALSE(key_waiting()) << "the keys before the arrow were swallowed";
    EXPECT_EQ(frame().pixels[5][100], 5);
    EXPECT_GT(black_pixels(35, 62), 0);
    EXPECT_EQ(black_pixels(145, 182), 0) << "no mouse lines";
    EXPECT_EQ(black_pixels(205, 212), 0);
    EXPECT_GT(black_pixels(215, 232), 0);
}

TEST_F(HelpWindow, WithAMouseEndsOnTheSmallestMotion) {
    set_pointer_available(true);
    mouse_service(MOUSE_RESET);
    ASSERT_NE(mouse_present, 0);
    pointer_moved_to(100, 100);  // before the window: cleared when the mouse lines are drawn
    press("Enter");
    // One pixel to the right, 5 ms on: the return time below proves that neither Enter nor the
    // earlier motion ended the window.
    test_host.at(ticks_from_ms(5), [] { pointer_moved_to(101, 100); });
    help_window();
    EXPECT_GE(test_host.now(), ticks_from_ms(5));
    EXPECT_GT(black_pixels(145, 182), 0) << "mouse lines";
    EXPECT_GT(black_pixels(205, 212), 0);
}

}  // namespace
