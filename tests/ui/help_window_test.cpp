#include "ui/help_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/state.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/private/pointer_events.hpp"
#include "support/screen_test.hpp"
#include "support/temp_drive.hpp"
#include "ui/title_screen.hpp"
#include "widgets/pointer.hpp"
#include "widgets/text_entry.hpp"

namespace {

class Dialogs : public ScreenTest {
protected:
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

TEST_F(Dialogs, HelpWindowWithoutAMouseShowsNineLinesAndWaitsForAnArrow) {
    mouse_service(MOUSE_RESET);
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

TEST_F(Dialogs, HelpWindowWithAMouseEndsOnTheSmallestMotion) {
    set_pointer_available(true);
    mouse_service(MOUSE_RESET);
    ASSERT_NE(mouse_present, 0);
    pointer_moved_to(100, 100);  // before the window: cleared when the mouse lines are drawn
    press("Enter");
    test_host.at(ticks_from_ms(5), [] { pointer_moved_to(101, 100); });
    help_window();
    EXPECT_GE(test_host.now(), ticks_from_ms(5));
    EXPECT_GT(black_pixels(145, 182), 0) << "mouse lines";
    EXPECT_GT(black_pixels(205, 212), 0);
}

TEST_F(Dialogs, SetupUtilityLeftWithEscWritesNothingAndKeepsTheChanges) {
    TempDrive drive;
    store_credit_characters();
    press("F1");
    press("Esc");
    setup_utility();
    EXPECT_EQ(com_port, 3);
    EXPECT_FALSE(drive.exists("zelkora.cfg"));
    press("Enter");
    setup_utility();
    EXPECT_TRUE(drive.exists("zelkora.cfg"));
}

TEST_F(Dialogs, TextEntryTakesLettersDigitsAndInPathModeBackslashAndColon) {
    struct EntryCase {
        std::vector<const char*> keys;
        int path_mode;
        int result;
        const char* text;
    };
    const EntryCase cases[] = {
        {{"a", "b", "c", "Enter"}, 0, 0, "ABC"},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "Enter"}, 0, 0, "12345678"},
        {{".", "-", "_", "Space", "\\", ":", "Up", "F3", "x", "Enter"}, 0, 0, "X"},
        {{"c", ":", "\\", "f", "a", "x", "Enter"}, 1, 0, "C:\\FAX"},
        {{"Backspace", "Enter"}, 0, 0, ""},
        {{"a", "b", "Backspace", "Esc"}, 1, 1, "A"},
    };
    for (const EntryCase& c : cases) {
        for (const char* key : c.keys) {
            press(key);
        }
        EXPECT_EQ(enter_text(120, 225, c.path_mode), c.result);
        EXPECT_STREQ(text_buf, c.text);
        EXPECT_FALSE(key_waiting());
    }
}

}  // namespace
