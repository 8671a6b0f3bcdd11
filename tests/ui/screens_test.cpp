// The screens of start-up and the main menu, as a user sees them, from scripts.
#include <gtest/gtest.h>

#include "support/program_test.hpp"

namespace {

using Screens = ProgramTest;

constexpr TextStyle SMALL = {};
constexpr TextStyle SMALL_CENTRED = {0, 0, 1, 1, 2};
constexpr TextStyle LARGE_CENTRED = {0, 0, 2, 1, 2};

// A box drawn by bar3d: filled with `fill`, outlined in black.
void expect_box(const Screen& s, int left, int top, int right, int bottom, int fill) {
    // The four edges are checked along their whole length, the fill only in two inner corners,
    // where text drawn in the box does not reach.
    EXPECT_TRUE(s.all(left, top, right, top, 15)) << "top edge at " << top;
    EXPECT_TRUE(s.all(left, bottom, right, bottom, 15)) << "bottom edge at " << bottom;
    EXPECT_TRUE(s.all(left, top, left, bottom, 15)) << "left edge at " << left;
    EXPECT_TRUE(s.all(right, top, right, bottom, 15)) << "right edge at " << right;
    EXPECT_EQ(s.colour(left + 1, top + 1), fill);
    EXPECT_EQ(s.colour(right - 1, bottom - 1), fill);
}

TEST_F(Screens, TitleWithGrayBarsSetupLineAndHintPanel) {
    const RunResult r = run(snap("title.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("title.png");
    // Fifteen bars of 40 columns run from colour 15 at the left to colour 1: colour 15 starts at x
    // = 0, colour 14 at 40 and colour 1 at 560. Each is sampled near its upper left and lower
    // right corners.
    for (int colour = 15; colour >= 1; --colour) {
        const int left = 40 * (15 - colour);
        EXPECT_EQ(s.colour(left + 1, 10), colour) << "bar of colour " << colour;
        EXPECT_EQ(s.colour(left + 38, 319), colour) << "bar of colour " << colour;
    }
    EXPECT_TRUE(s.all(601, 0, 639, 319, 0));
    EXPECT_EQ(s.colour(300, 320), 0);

    expect_box(s, 0, 325, 639, 350, 1);
    EXPECT_TRUE(s.all(2, 327, 637, 327, 15));
    // The line is checked in the pieces it is put together from. A character is 8 pixels wide, so
    // 29 of them from x = 40 end at 272, where the port number starts; 15 more lead to 392, and 25
    // more to 592.
    EXPECT_TRUE(text_at(s, 40, 335, "Setup is... serial port = COM", SMALL, 15));
    EXPECT_TRUE(text_at(s, 272, 335, "2: at addr. 02F", SMALL, 15));
    EXPECT_TRUE(text_at(s, 392, 335, "8; serial interrupt = IRQ", SMALL, 15));
    EXPECT_TRUE(text_at(s, 592, 335, "3", SMALL, 15));

    EXPECT_TRUE(text_at(s, 323, 203, "ZELKORA", {1, 0, 6, 1, 2}, 0));
    EXPECT_TRUE(text_at(s, 323, 273, "Rev. 1.07", {1, 0, 2, 1, 2}, 0));
    EXPECT_TRUE(text_at(s, 320, 410, "Press any key to continue", LARGE_CENTRED, 15));

    expect_box(s, 0, 445, 639, 479, 2);
    EXPECT_TRUE(s.all(2, 447, 637, 447, 15));
    // The pieces join here as well: 34 characters from x = 8 lead to 280, and the 41 of the next
    // line to 336.
    EXPECT_TRUE(text_at(s, 8, 450, "If the above setup is wrong or the", SMALL, 15));
    EXPECT_TRUE(text_at(s, 280, 450, " visibility of the gray-scale is incomplete,", SMALL, 15));
    EXPECT_TRUE(text_at(s, 8, 465, "select <Q> from the main menu and restart", SMALL, 15));
    EXPECT_TRUE(text_at(s, 336, 465, " the program using the /s option.", SMALL, 15));
}

// The menu takes up the upper left quarter, and all the rest of the screen must be blank.
TEST_F(Screens, MainMenuAfterAnyKey) {
    const RunResult r = run("key x\n" + snap("menu.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("menu.png");
    // Heading and body share the edge at row 12. The panel with the current settings lies inside
    // the body, two pixels in from its sides.
    expect_box(s, 0, 0, 320, 12, 5);
    expect_box(s, 0, 12, 320, 240, 0);
    expect_box(s, 2, 185, 318, 220, 5);
    EXPECT_TRUE(s.all(321, 0, 639, 479, 0));
    EXPECT_TRUE(s.all(0, 241, 639, 479, 0));
    EXPECT_TRUE(text_at(s, 160, 3, "ZELKORA main menu", SMALL_CENTRED, 15));
    EXPECT_TRUE(text_at(s, 0, 15, " <R> = image Reception", SMALL, 15));
    EXPECT_TRUE(text_at(s, 0, 115, " <C> = Change current path for images", SMALL, 15));
    EXPECT_TRUE(text_at(s, 0, 175, " <Q> = Quit program", SMALL, 15));
    EXPECT_TRUE(text_at(s, 0, 190, " Current LPM : 120    Page wrapping OFF", SMALL, 15));
    EXPECT_TRUE(text_at(s, 0, 200, " Current image : none", SMALL, 15));
    EXPECT_TRUE(text_at(s, 0, 210, " Current setup : none", SMALL, 15));
    EXPECT_TRUE(tones().empty());
}

// With the menu hidden, r and Q must do nothing at all, although both are commands while it is
// shown. The whole screens are compared, so a leftover of either key would be found.
TEST_F(Screens, EscHidesTheMenuAndBringsItBackOverWhatIsThere) {
    const RunResult r = run("key x\n" + snap("shown.png") + "key Esc\n" + snap("hidden.png") +
                            "key r\nkey Q\nkey Esc\n" + snap("again.png") + "key Esc\n" +
                            snap("hidden-again.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen shown = screen("shown.png");
    const Screen hidden = screen("hidden.png");
    EXPECT_TRUE(hidden.all(0, 0, 639, 479, 0));
    EXPECT_EQ(screen("again.png").colours, shown.colours);
    EXPECT_EQ(screen("hidden-again.png").colours, hidden.colours);
    EXPECT_TRUE(tones().empty()) << "keys while the menu is hidden sound nothing";
}

TEST_F(Screens, QuitConfirmationAndItsAnswers) {
    // The wrong answer a leaves the question open, so n still answers it. Declining does not bring
    // the menu back, hence the Esc before the second Q. The capitals of the second round show that
    // both cases are taken.
    const RunResult r = run("key x\nkey q\nwait 500\n" + snap("question.png") +
                            "key a\nwait 500\nkey n\n" + snap("stayed.png") + "key Esc\nkey Q\nwait 500\nkey Y\n" +
                            "wait 100\n");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen q = screen("question.png");
    // The frame is double: lines at rows 225 and 227 with a blank one between them.
    EXPECT_TRUE(q.all(162, 225, 478, 225, 15));
    EXPECT_TRUE(q.all(164, 227, 476, 227, 15));
    EXPECT_TRUE(q.all(162, 242, 478, 242, 15));
    EXPECT_EQ(q.colour(163, 226), 0);
    EXPECT_TRUE(text_at(q, 198, 230, "Quit this session of Zelkora?", SMALL, 15));
    EXPECT_TRUE(q.all(0, 0, 161, 224, 0)) << "the menu is taken off first";
    EXPECT_TRUE(screen("stayed.png").all(0, 0, 639, 479, 0));
    // Three for the question, three for the wrong answer, three for the second question.
    EXPECT_EQ(tones(), chirps(9));
    // The settings are kept when the program is left.
    EXPECT_TRUE(drive.exists("zelkora.cfg"));
}

// A snap right after a key shows what the key's command left, even when the
// key arrived while the program was still busy (here, chirping its question).
TEST_F(Screens, ASnapAfterAKeyShowsWhatItsCommandLeft) {
    // No waits here, unlike in the test before: each snap must itself hold off until the key's
    // command is done.
    const RunResult r = run("key x\nkey q\n" + snap("question.png") + "key n\n" + snap("stayed.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("question.png"), 198, 230, "Quit this session of Zelkora?", SMALL, 15));
    EXPECT_TRUE(screen("stayed.png").all(0, 0, 639, 479, 0));
}

TEST_F(Screens, KeysWithoutACommandTakeTheMenuAwayWithThreeChirps) {
    // Space only leaves the title. The x then meets the menu and takes it away, so Esc has to
    // bring it back before F5 can do the same. Each of the two keys sounds three chirps.
    const RunResult r = run("key Space\nkey x\nwait 500\n" + snap("after-x.png") + "key Esc\nkey F5\nwait 500\n" +
                            snap("after-f5.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(screen("after-x.png").all(0, 0, 639, 479, 0));
    EXPECT_TRUE(screen("after-f5.png").all(0, 0, 639, 479, 0));
    EXPECT_EQ(tones(), chirps(6));
}

}  // namespace
