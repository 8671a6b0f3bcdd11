// The picture commands of the main menu as a user drives them from a script:
// what each leaves on the screen, the pointers drawn and gone again.
#include <gtest/gtest.h>

#include <vector>

#include "support/crafted_ring.hpp"
#include "support/program_test.hpp"

namespace {

using PictureCommands = ProgramTest;

using Colours = std::vector<uint8_t>;

// A picture of one gray over all 640 x 480 pixels, so that any pixel left over from a menu, help
// window or pointer breaks the comparison.
Colours filled(uint8_t colour) { return Colours(640 * 480, colour); }

// The ring starts at mid-gray, 0x88; negated it is 0x77 and shows gray 7.
const std::string NEGATED = "key x\nkey n\n";

TEST_F(PictureCommands, NegateAndMirrorsRedrawTheWholeScreenOverTheMenu) {
    // The second negation turns 0x77 back into 0x88, gray 8. Mirroring an even picture changes
    // none of its pixels, so the last two screens show that the menu is fully painted over, not
    // which way the picture was turned.
    const RunResult r = run(NEGATED + snap("negated.png") + "key Esc\nkey n\n" + snap("again.png") +
                            "key Esc\nkey h\n" + snap("mirrored.png") + "key Esc\nkey v\n" + snap("turned.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(same_screen(screen("negated.png").colours, filled(7)));
    for (const char* name : {"again.png", "mirrored.png", "turned.png"}) {
        EXPECT_TRUE(same_screen(screen(name).colours, filled(8))) << name;
    }
    EXPECT_TRUE(tones().empty());
}

TEST_F(PictureCommands, ZoomFrameMovesOverThePictureAndGoesWithoutATrace) {
    // The first Right closes the help window and leaves the frame at 160, 120. The second moves it
    // 16 pixels, to 176; with Scroll Lock on, Down moves it by a single pixel, from 120 to 121.
    const RunResult r = run(NEGATED + "key Esc\nkey z\n" + snap("help.png") + "key Right\n" + snap("start.png") +
                            "key Right\n" + snap("right.png") + "scrolllock on\nkey Down\n" + snap("down.png") +
                            "scrolllock off\nkey Esc\n" + snap("cancelled.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen help = screen("help.png");
    EXPECT_TRUE(text_at(help, 160, 3, "ZELKORA help", {0, 0, 1, 1, 2}, 15));
    EXPECT_TRUE(help.all(321, 0, 639, 479, 7)) << "the help window stands over the picture";
    const Colours picture = filled(7);
    EXPECT_TRUE(same_screen(screen("start.png").colours, with_frame(picture, 160, 120)));
    EXPECT_TRUE(same_screen(screen("right.png").colours, with_frame(picture, 176, 120)));
    EXPECT_TRUE(same_screen(screen("down.png").colours, with_frame(picture, 176, 121)));
    // Cancelling must put back every pixel the frame covered at its last place, and its earlier
    // places must be clean as well.
    EXPECT_TRUE(same_screen(screen("cancelled.png").colours, picture));
}

TEST_F(PictureCommands, PointersFollowTheMouseToTheScreenEdges) {
    const RunResult r =
        run(NEGATED + "key Esc\nkey z\nmouse 200 150\n" + snap("start.png") + "mouse 500 400\n" + snap("pulled.png") +
                "mouse 0 0\n" + snap("corner.png") + "click right\n" + snap("cancelled.png") +
                "key Esc\nkey o\nmouse 10 10\n" + snap("cross.png") + "mouse 639 479\n" + snap("edge.png") +
                "mouse 0 479\n" + snap("left.png") + "click left\n" + snap("moved.png"),
            {"--mouse"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Colours picture = filled(7);
    EXPECT_TRUE(same_screen(screen("start.png").colours, with_frame(picture, 160, 120)))
        << "the frame starts in the middle, wherever the mouse was";
    // The zone is 320 x 240, so its corner can go no further than 640 - 320 = 320 and 480 - 240 =
    // 240; the mouse at 500, 400 is held to that.
    EXPECT_TRUE(same_screen(screen("pulled.png").colours, with_frame(picture, 320, 240)));
    EXPECT_TRUE(same_screen(screen("corner.png").colours, with_frame(picture, 0, 0)));
    EXPECT_TRUE(same_screen(screen("cancelled.png").colours, picture));
    // As with the frame, the first mouse move after the command does not place the cross-hair: it
    // starts at 320, 240 although the mouse went to 10, 10.
    EXPECT_TRUE(same_screen(screen("cross.png").colours, with_cross(picture, 320, 240)));
    // The cross-hair marks a point and not a zone, so it reaches the last column and row, where
    // the frame stopped at 320, 240.
    EXPECT_TRUE(same_screen(screen("edge.png").colours, with_cross(picture, 639, 479)));
    EXPECT_TRUE(same_screen(screen("left.png").colours, with_cross(picture, 0, 479)));
    // The left click accepts the point as the new origin. Every byte of the ring is the same here,
    // so the picture looks alike from any origin and only a trace of the cross-hair could differ.
    EXPECT_TRUE(same_screen(screen("moved.png").colours, picture));
}

TEST_F(PictureCommands, AfterTuningThePictureComesBackWithTheNextPointer) {
    // Right closes the help window and the last Esc cancels the cross-hair, so the origin stays
    // put and whatever appears on the screen comes from a redraw that was already due.
    const std::string cancelled_origin = "key Esc\nkey o\nkey Right\nkey Esc\n";
    const RunResult r = run("key x\nkey t\nwait 500\nkey Esc\nkey Esc\n" + snap("tuned.png") + cancelled_origin +
                                snap("picture.png"),
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(same_screen(screen("tuned.png").colours, filled(0))) << "an empty screen after tuning";
    EXPECT_TRUE(same_screen(screen("picture.png").colours, filled(8)));

    // The counterpart without tuning: the same cancelled command leaves the screen empty, which
    // shows that it was tuning that left the redraw pending in the first run.
    const RunResult untuned = run("key x\nkey Esc\n" + cancelled_origin + snap("untouched.png"));
    ASSERT_EQ(untuned.exit_status, 0) << untuned.err;
    EXPECT_TRUE(same_screen(screen("untouched.png").colours, filled(0))) << "nothing was pending to draw";
}

}  // namespace
