// The picture commands over a picture loaded from a file, from scripts: the
// screen against the pairs of the file, and the file saved afterwards against
// the one loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/image_ring.hpp"
#include "support/crafted_ring.hpp"
#include "support/program_test.hpp"

namespace {

using Colours = std::vector<uint8_t>;

// Each copy gets its own newline, so `line` comes without one; zero times gives an empty string.
std::string repeated(const std::string& line, int times) {
    std::string lines;
    for (int i = 0; i < times; ++i) {
        lines += line + "\n";
    }
    return lines;
}

// From the main menu after start-up: PIC.FAX is the only picture, F1 picks it;
// keys typed while the load chirps would be dropped.
const std::string LOAD = "key x\nkey l\nkey F1\nwait 1000\n";
// Leads from a shown picture back to the main menu, so it goes before each further command letter.
const std::string MENU = "key Esc\n";
// Has its own Esc and therefore follows a shown picture directly, without MENU. The typed name
// gives SAVED.FAX on the drive.
const std::string SAVE = "key Esc\nkey s\ntype SAVED\nkey Enter\n";

// The program's picture, known to the test: the file's pairs in a ring of its own.
class LoadedPicture : public ProgramTest {
protected:
    // The ring must exist before it is filled. The same varied_pair makes both the ring and
    // PIC.FAX, so screens computed from the one can be compared with what the program shows of the
    // other.
    void SetUp() override {
        ASSERT_TRUE(ring_allocate());
        fill_ring(varied_pair);
        drive.write("PIC.FAX", fax_file_of(varied_pair));
    }
    void TearDown() override { ring_release(); }
    Colours shown(const std::string& name) const { return screen(name).colours; }
    // What the screen shows with the view from `origin` (pairs after the first).
    static Colours full_view_from(long origin) {
        // expected_full_view() reads the global view_origin. Both helpers set it on each call, so
        // they can be used in any order.
        view_origin = ring_start + origin;
        return expected_full_view();
    }
    static Colours zoom_from(long origin, int x0, int y0) {
        view_origin = ring_start + origin;
        return expected_zoom(x0, y0);
    }
};

TEST_F(LoadedPicture, ShowsTheMeanOfEachPairAndComesBackAfterNegateAndMirrorsTwice) {
    std::string script = LOAD + snap("loaded.png");
    // Each key is used twice before the next one, so every command starts from the picture as
    // loaded.
    for (const char* key : {"n", "h", "v"}) {
        script += MENU + "key " + key + "\n" + snap(std::string(key) + "-once.png") + MENU + "key " + key + "\n" +
                  snap(std::string(key) + "-twice.png");
    }
    const RunResult r = run(script + SAVE);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Colours loaded = full_view_from(0);
    EXPECT_TRUE(same_screen(shown("loaded.png"), loaded));
    for (const char* key : {"n", "h", "v"}) {
        // Without this, a command that did nothing would pass the check for two uses.
        EXPECT_FALSE(same_screen(shown(std::string(key) + "-once.png"), loaded)) << key << " changed the picture";
        EXPECT_TRUE(same_screen(shown(std::string(key) + "-twice.png"), loaded)) << key << " twice";
    }
    // The screen shows only the mean of a pair, which stays the same when its halves are swapped;
    // the saved file shows such a change too.
    EXPECT_EQ(drive.read("SAVED.FAX"), drive.read("PIC.FAX")) << "the ring is as it was loaded";
}

TEST_F(LoadedPicture, ZoomCancelledLeavesThePictureAndAcceptedShowsTheZone) {
    // This first Right does not move the frame: in the second zoom two Lefts must end at 160 - 32
    // = 128, where a counted Right would make it 144. In the first, ten Rights give 320, and eight
    // Downs from 120 would give 248 but stop at 240.
    const std::string zoom = MENU + "key z\nkey Right\n";
    const RunResult r = run(LOAD + zoom + repeated("key Right", 10) + repeated("key Down", 8) + snap("frame.png") +
                            "key Esc\n" + snap("cancelled.png") + zoom + "key Left\nkey Left\nkey Enter\n" +
                            snap("zoom.png") + SAVE);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Colours loaded = full_view_from(0);
    EXPECT_TRUE(same_screen(shown("frame.png"), with_frame(loaded, 320, 240)));
    EXPECT_TRUE(same_screen(shown("cancelled.png"), loaded));
    EXPECT_TRUE(same_screen(shown("zoom.png"), zoom_from(0, 128, 120)));
    EXPECT_EQ(drive.read("SAVED.FAX"), drive.read("PIC.FAX"));
}

TEST_F(LoadedPicture, SetOriginMovesTheViewAndAZoneThenRunsPastTheRingsLastByte) {
    // Forty Lefts and thirty Ups bring the cross-hair from the middle to 0, 0, and five single
    // steps with Scroll Lock on make the origin 5. The zone's last pair is then 479 * 640 + 639 +
    // 5 = 307204, which wraps round to pair 4.
    const RunResult r = run(LOAD + MENU + "key o\nkey Right\n" + repeated("key Left", 40) + repeated("key Up", 30) +
                            snap("corner.png") + "scrolllock on\n" + repeated("key Right", 5) +
                            "scrolllock off\nkey Enter\n" + snap("moved.png") + MENU + "key z\nkey Right\n" +
                            repeated("key Right", 10) + repeated("key Down", 8) + "key Enter\n" + snap("zoom.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Colours loaded = full_view_from(0);
    EXPECT_TRUE(same_screen(shown("corner.png"), with_cross(loaded, 0, 0)));
    EXPECT_TRUE(same_screen(shown("moved.png"), full_view_from(5)));
    EXPECT_TRUE(same_screen(shown("zoom.png"), zoom_from(5, 320, 240)));
}

TEST_F(LoadedPicture, PointersFollowTheMouseOverThePictureWithoutATrace) {
    // Each pointer is moved twice before its first snap, so a trace left at the first place would
    // show. Neither zoom nor origin needs an arrow key here.
    const RunResult r = run(LOAD + MENU + "key z\nmouse 300 200\nmouse 1 239\n" + snap("frame.png") +
                                "mouse 320 0\n" + snap("frame-edge.png") + "click right\n" + snap("cancelled.png") +
                                MENU + "key o\nmouse 10 10\nmouse 5 470\n" + snap("cross.png") + "mouse 639 3\n" +
                                snap("cross-edge.png") + "press left\npress right\nrelease left\nrelease right\n" +
                                snap("moved.png"),
                            {"--mouse"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Colours loaded = full_view_from(0);
    EXPECT_TRUE(same_screen(shown("frame.png"), with_frame(loaded, 1, 239)));
    EXPECT_TRUE(same_screen(shown("frame-edge.png"), with_frame(loaded, 320, 0)));
    EXPECT_TRUE(same_screen(shown("cancelled.png"), loaded));
    EXPECT_TRUE(same_screen(shown("cross.png"), with_cross(loaded, 5, 470)));
    EXPECT_TRUE(same_screen(shown("cross-edge.png"), with_cross(loaded, 639, 3)));
    // The cross-hair was last at 639, 3, so the origin moves by 3 * 640 + 639 = 2559 pairs.
    EXPECT_TRUE(same_screen(shown("moved.png"), full_view_from(639 + 3 * 640))) << "both buttons accept";
}

}  // namespace
