// Reception as a user sees it, from scripts: the rx menu, the question before
// a second reception, and a page that ends by itself.
#include <gtest/gtest.h>

#include "support/program_test.hpp"

namespace {

using ReceptionScreen = ProgramTest;

constexpr TextStyle SMALL = {};
// Centred text is checked by its middle: the menu titles are looked up at x 160, halfway across
// the 0 to 320 box.
constexpr TextStyle SMALL_CENTRED = {0, 0, 1, 1, 2};

struct MenuLine {
    int x;
    int y;
    const char* text;
};

// The menu as it stands after one F1, which takes the speed from 120 to 180, so the last entry
// fits f1.png and not rx.png. ON is looked up apart from its label because it stands in a column
// of its own at x 240.
constexpr MenuLine RX_MENU[] = {
    {0, 305, " <Home>  = syncro start"},
    {0, 315, " <End>   = abort syncro start"},
    {0, 325, " <Del>   = clear screen"},
    {0, 335, " <F1>    = LPM select"},
    {0, 345, " <W>     = turn page wrapping"},
    {240, 345, "ON"},
    {0, 365, " <F4>    = disabled"},
    {0, 375, " <Left>  = \\\\ image adjust"},
    {0, 385, " <Right> = // image adjust"},
    {0, 395, " <+>     = \\\\ fine image adjust"},
    {0, 405, " <->     = // fine image adjust"},
    {0, 436, " <Esc>   = return to main menu"},
    {0, 468, " Lines Per Minute = 180"},
};

TEST_F(ReceptionScreen, RxMenuOnACleanPage) {
    // The empty configuration goes with the ON expected in RX_MENU; the full-page test writes none
    // itself and finds wrapping OFF.
    drive.write("zelkora.cfg", {});
    const RunResult r = run("key Space\nkey r\nwait 100\n" + snap("rx.png") + "key F1\nwait 100\n" + snap("f1.png"),
                            {"--input", "demo"});
    // An assertion, since snapshots of a failed run would only add misleading failures; the
    // program's error output is shown instead.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("f1.png");
    EXPECT_TRUE(text_at(s, 160, 293, "ZELKORA rx menu", SMALL_CENTRED, 15));
    for (const MenuLine& line : RX_MENU) {
        EXPECT_TRUE(text_at(s, line.x, line.y, line.text, SMALL, 15)) << line.text;
    }
    // The title bar in light gray, the body white, both outlined in black.
    EXPECT_EQ(s.colour(300, 296), 5);
    EXPECT_EQ(s.colour(300, 440), 0);
    for (int y : {290, 302, 357, 416, 418, 479}) {
        EXPECT_TRUE(s.all(0, y, 320, y, 15)) << "line at " << y;
    }
    EXPECT_TRUE(s.all(0, 290, 0, 479, 15));
    EXPECT_TRUE(s.all(320, 290, 320, 479, 15));
    int dots = 0;
    // The row has 321 columns, so a count of 321 would be a solid line; 261 to 320 black pixels
    // pass, which leaves the exact dot pattern open.
    for (int x = 0; x <= 320; ++x) {
        dots += s.colour(x, 462) == 15;
    }
    EXPECT_GT(dots, 260) << "the dotted line is mostly drawn";
    EXPECT_LT(dots, 321) << "with gaps";
    EXPECT_TRUE(s.all(321, 290, 639, 479, 0)) << "a cleared page beside the menu";
    // A row takes two lines, about a second at 120 lines a minute, so the short waits cannot carry
    // the picture past the two rows left out here.
    EXPECT_TRUE(s.all(0, 2, 639, 289, 0)) << "only the first rows have come";

    EXPECT_TRUE(text_at(screen("rx.png"), 0, 468, " Lines Per Minute = 120", SMALL, 15));
}

TEST_F(ReceptionScreen, SecondReceptionAsksFirstAndNKeepsThePicture) {
    // Three seconds at 120 lines a minute give about three rows. The first Esc ends reception and
    // leaves the picture up, the second brings the main menu. At the question x is no answer, so n
    // still has to follow it.
    const RunResult r = run("key Space\nkey r\nwait 3000\nkey Esc\nwait 100\n" + snap("received.png") +
                                "key Esc\nwait 100\n" + snap("menu.png") + "key r\nwait 100\n" + snap("question.png") +
                                "key x\nkey n\nwait 1000\n" + snap("kept.png") + "key Esc\nkey r\nkey y\nwait 1000\n" +
                                snap("again.png"),
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen received = screen("received.png");
    EXPECT_FALSE(received.all(0, 0, 639, 5, 0)) << "the first rows were received";
    EXPECT_TRUE(received.all(0, 7, 639, 479, 0)) << "Esc cleared the rest, the rx menu with it";

    const Screen menu = screen("menu.png");
    // The received picture has no file name yet, and it is this unsaved state that the next R asks
    // about.
    EXPECT_TRUE(text_at(menu, 0, 200, " Current image : none", SMALL, 15));

    const Screen question = screen("question.png");
    EXPECT_TRUE(text_at(question, 174, 230, "This image is not saved....Continue?", SMALL, 15));
    EXPECT_TRUE(question.all(162, 225, 478, 225, 15));

    const Screen kept = screen("kept.png");
    // The whole screen is compared, so after n neither the question box nor the menu may leave a
    // trace. The assertion stops at the first differing pixel instead of reporting up to 307200.
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(kept.colour(x, y), received.colour(x, y)) << "at " << x << ", " << y;
        }
    }
    EXPECT_TRUE(text_at(screen("again.png"), 160, 293, "ZELKORA rx menu", SMALL_CENTRED, 15));

    // The first R asks nothing; the second asks with three chirps, x three
    // more, the third asks again.
    EXPECT_EQ(tones(), chirps(9));
}

TEST_F(ReceptionScreen, AfterASaveReceptionStartsWithoutAsking) {
    // The name is typed without an extension; the file is expected as CHART.FAX. A question at the
    // last R would hold back the rx menu and add three chirps, making eight.
    const RunResult r = run("key Space\nkey r\nwait 2000\nkey Esc\nwait 100\nkey Esc\nkey s\ntype CHART\nkey Enter\n"
                            "wait 1000\nkey Esc\nkey r\nwait 100\n" + snap("again.png"),
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(drive.exists("CHART.FAX"));
    EXPECT_TRUE(text_at(screen("again.png"), 160, 293, "ZELKORA rx menu", SMALL_CENTRED, 15));
    EXPECT_EQ(tones(), chirps(5)) << "the save's five, and no question";
}

TEST_F(ReceptionScreen, AFullPageEndsByItselfAndWaitEndFollowsIt) {
    // Two F1 presses go from 120 over 180 to 240, the demo's speed here. Home at 31 s still falls
    // into the phasing lines. The page is then 960 lines, four minutes at 240 a minute, which wait
    // end sits out without a fixed time.
    const RunResult r = run("key Space\nkey r\nkey F1\nkey F1\nwait 31000\nkey Home\nwait end\n" + snap("page.png") +
                                "wait 100\nkey Esc\nwait 100\n" + snap("menu.png"),
                            {"--input", "demo:240"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen page = screen("page.png");
    // The menu covers rows 290 to 479, so its text disappears only if the picture got down that
    // far.
    EXPECT_FALSE(text_at(page, 0, 305, " <Home>  = syncro start", SMALL, 15)) << "rows drawn over the rx menu";
    EXPECT_FALSE(page.all(0, 470, 639, 479, 0)) << "the last rows are the chart";
    const Screen menu = screen("menu.png");
    EXPECT_TRUE(text_at(menu, 160, 3, "ZELKORA main menu", SMALL_CENTRED, 15)) << "the main loop waited for a key";
    EXPECT_TRUE(text_at(menu, 0, 190, " Current LPM : 240    Page wrapping OFF", SMALL, 15));
}

// The key's stretch starts once the program is back and waits for input, so
// the menu's discard of keys typed during reception does not take it.
TEST_F(ReceptionScreen, AKeyRightAfterWaitEndReachesTheMainLoop) {
    // The same reception as above, but with no pause or snapshot between wait end and Esc. If that
    // Esc were discarded, the main menu would not be there 100 ms later.
    const RunResult r = run("key Space\nkey r\nkey F1\nkey F1\nwait 31000\nkey Home\nwait end\nkey Esc\nwait 100\n" +
                                snap("menu.png"),
                            {"--input", "demo:240"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("menu.png"), 160, 3, "ZELKORA main menu", SMALL_CENTRED, 15));
}

}  // namespace
