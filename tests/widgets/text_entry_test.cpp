/*
 * Checks enter_text, which reads keys until Enter or Esc, keeps the text in text_buf and draws it
 * with an underline cursor. It returns 0 for Enter and 1 for Esc, and the text typed so far stays
 * in the buffer either way. Path mode also takes the colon and backslash and allows a longer text.
 * Keys are queued before the call; to see the screen between keys, a test schedules actions that
 * take a copy of the frame while the entry is still running.
 */
#include "widgets/text_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/colours.hpp"
#include "support/files_fixture.hpp"
#include "support/frame_screen.hpp"

namespace {

constexpr int X = 96;
constexpr int Y = 225;

class TextEntry : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
    }
    int enter(const std::vector<const char*>& keys, int path_mode) {
        for (const char* key : keys) {
            press(key);
        }
        return enter_text(X, Y, path_mode);
    }
    // The underline of character cell `cell`, and nothing else on the cursor row
    // from the first cell to four past the text.
    static bool cursor_under(const Screen& screen, int cell, int cells) {
        // A cell number beyond the range, such as 99, matches no cell, so the whole stretch must
        // be white: that is how the tests ask for no cursor at all.
        for (int c = 0; c < cells; ++c) {
            const int left = X + 8 * c;
            const int wanted = c == cell ? BLACK : WHITE;
            if (!screen.all(left, Y + 10, left + 7, Y + 10, wanted)) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(TextEntry, TakesLettersAndDigitsInUpperCaseAndRefusesTheRestWithOneChirp) {
    struct EntryCase {
        std::vector<const char*> keys;
        int path_mode;
        int result;
        std::string text;
        int chirps;
    };
    // Without path mode the text holds eight characters: z90yxwvut has nine, so the t is refused
    // with one chirp. In path mode the full stop, hyphen, underscore, Space and Tab give five
    // chirps, while c:\f goes in. Backspace on an empty text chirps as well.
    const EntryCase cases[] = {
        {{"a", "b", "c", "Enter"}, 0, 0, "ABC", 0},
        {{"z", "9", "0", "y", "x", "w", "v", "u", "t", "Enter"}, 0, 0, "Z90YXWVU", 1},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "Enter"}, 0, 0, "12345678", 1},
        {{".", "-", "_", "Space", "\\", ":", "x", "Enter"}, 0, 0, "X", 6},
        {{".", "-", "_", "Space", "\\", ":", "Up", "F3", "x", "Enter"}, 0, 0, "X", 8},
        {{".", "-", "_", "Space", "Tab", "c", ":", "\\", "f", "Enter"}, 1, 0, "C:\\F", 5},
        {{"c", ":", "\\", "f", "a", "x", "Enter"}, 1, 0, "C:\\FAX", 0},
        {{"Up", "F1", "Left", "Home", "Del", "q", "Enter"}, 0, 0, "Q", 5},
        {{"Backspace", "Enter"}, 0, 0, "", 1},
        {{"Enter"}, 1, 0, "", 0},
        {{"a", "b", "Backspace", "c", "Esc"}, 0, 1, "AC", 0},
        {{"a", "b", "Backspace", "Esc"}, 1, 1, "A", 0},
        {{"Esc"}, 0, 1, "", 0},
    };
    for (const EntryCase& c : cases) {
        // The count runs on from case to case unless it is cleared here.
        test_host.chirps = 0;
        EXPECT_EQ(enter(c.keys, c.path_mode), c.result) << c.text;
        EXPECT_EQ(text_buf, c.text);
        EXPECT_EQ(test_host.chirps, c.chirps) << c.text;
        EXPECT_FALSE(key_waiting()) << "the keys after Enter or Esc are left for the caller: " << c.text;
    }
}

TEST_F(TextEntry, PathModeTakesTwentySixCharactersAndNoMore) {
    std::vector<const char*> keys = {"c", ":", "\\"};
    for (int i = 0; i < 23; ++i) {
        // A backslash falls at i = 8 and 17, giving groups of 8, 8 and 5 letters. With the three
        // characters of the drive that makes 3 + 23 = 26, so the e is the 27th and is refused.
        keys.push_back(i % 9 == 8 ? "\\" : "d");
    }
    keys.push_back("e");
    keys.push_back("Enter");
    type_later(keys);
    EXPECT_EQ(enter_text(X, Y, 1), 0);
    EXPECT_EQ(text_buf, std::string("C:\\DDDDDDDD\\DDDDDDDD\\DDDDD"));
    EXPECT_EQ(test_host.chirps, 1);
}

TEST_F(TextEntry, DrawsTheTextWithTheCursorUnderTheNextCell) {
    press({"a", "b", "c", "Backspace", "Enter"});
    EXPECT_EQ(enter_text(X, Y, 0), 0);
    const Screen done = frame_screen();
    EXPECT_TRUE(text_at(done, X, Y, "AB"));
    // The range begins at the third cell, where the C stood, and reaches down to the cursor row,
    // so one check covers both.
    EXPECT_TRUE(done.all(X + 16, Y, X + 40, Y + 10, WHITE)) << "the removed C and the cursor are erased";
    EXPECT_TRUE(cursor_under(done, 99, 6)) << "Enter takes the cursor away";
}

TEST_F(TextEntry, ShowsTheCursorAfterEveryKey) {
    Screen before_a;
    Screen after_ab;
    Screen after_refused;
    // Each action copies the screen before it presses the next keys, so a copy shows the entry
    // waiting with the earlier keys already handled. The last one must press Esc, or enter_text
    // would not return.
    test_host.at(ticks_from_ms(1), [&] { before_a = frame_screen(); press({"a", "b"}); });
    test_host.at(ticks_from_ms(2), [&] { after_ab = frame_screen(); press("."); });
    test_host.at(ticks_from_ms(3), [&] { after_refused = frame_screen(); press("Esc"); });
    EXPECT_EQ(enter_text(X, Y, 0), 1);
    // Checked directly because cursor_under wants the cell after the cursor white from its first
    // pixel, which a cursor of nine pixels would break. After typing, the cursor is eight wide and
    // fits that check.
    EXPECT_TRUE(before_a.all(X, Y + 10, X + 8, Y + 10, BLACK)) << "the first cursor is nine pixels wide";
    EXPECT_TRUE(text_at(after_ab, X, Y, "AB"));
    EXPECT_TRUE(cursor_under(after_ab, 2, 6));
    // A refused key must leave both the text and the cursor where they were.
    EXPECT_TRUE(text_at(after_refused, X, Y, "AB"));
    EXPECT_TRUE(cursor_under(after_refused, 2, 6));
    EXPECT_TRUE(text_at(frame_screen(), X, Y, "AB")) << "the text stays after Esc";
    EXPECT_TRUE(cursor_under(frame_screen(), 99, 6));
}

}  // namespace
