// The picture commands reached through the main loop over a crafted picture:
// the menu and the help window come and go, and the picture under them stays.
#include <gtest/gtest.h>

#include "platform/pc/frame.hpp"
#include "ui/dialogs.hpp"
#include "ui/main_menu.hpp"
#include "view/image_operations.hpp"
#include "view/screen_render.hpp"
#include "view/view_fixture.hpp"

namespace {

using Colours = std::vector<uint8_t>;

class MenuCommands : public ViewTest {
protected:
    // The screen a loaded picture leaves: the full view, the menu hidden.
    void show_loaded_picture() {
        show_main_menu();
        fill_ring_from_chart();
        // The origin lies 37 rows and 100 bytes into the ring, 23780 bytes from its start, so a
        // command that put it back to the ring's start would change the picture.
        view_origin = ring_start + 640 * 37 + 100;
        cleardevice();
        redraw_pending = 1;
        render_view();
        menu_shown = 0;
    }
    // The keys are only queued here, 20 ms apart, and take effect once main_loop runs: two keys
    // from 10 ms fall at 10 and 30, so a check at 60 sees both done.
    void keys_from(int ms, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            key_at(ms, name);
            ms += 20;
        }
    }
    // `wanted` is called when the check fires, not when it is queued, so it can work from the
    // state the earlier keys have left. Locals captured by reference must live until main_loop
    // returns.
    void expect_screen_at(int ms, std::function<Colours()> wanted, const char* what) {
        at_ms(ms, [wanted = std::move(wanted), what] { EXPECT_TRUE(same_screen(screen_contents(), wanted())) << what; });
    }
};

TEST_F(MenuCommands, ZoomFromTheMenuShowsTheFrameOverThePictureAloneAndTheZoneWhenAccepted) {
    show_loaded_picture();
    const Colours picture = screen_contents();
    keys_from(10, {"Esc", "z"});
    at_ms(60, [] { EXPECT_EQ(frame().pixels[5][300], 5) << "the help window's title bar"; });
    keys_from(70, {"Right"});
    expect_screen_at(90, [&] { return with_frame(picture, 160, 120); }, "the frame over the picture, the menu gone");
    // Right at 70 ms only closed the help window. Now Left and Up each move the frame 16 pixels,
    // from 160, 120 to 144, 104, and Enter accepts that corner.
    keys_from(100, {"Left", "Up", "Enter"});
    expect_screen_at(170, [] { return expected_zoom(144, 104); }, "the zone under the frame");
    keys_from(180, {"Esc", "o", "Down"});
    expect_screen_at(250, [&] { return with_cross(picture, 320, 240); }, "the full view is back under the cross-hair");
    keys_from(260, {"Esc", "Esc", "q", "y"});
    main_loop();
    EXPECT_TRUE(same_screen(screen_contents(), picture)) << "the origin left as it was";
}

TEST_F(MenuCommands, NegateFromTheMenuRedrawsTheWholeScreen) {
    show_loaded_picture();
    const std::vector<uint8_t> ring = ring_contents();
    keys_from(10, {"Esc", "n"});
    expect_screen_at(60, [] { return expected_full_view(); }, "the negated picture, the menu gone");
    keys_from(70, {"Esc", "n", "Esc", "q", "y"});
    main_loop();
    EXPECT_EQ(ring_contents(), ring);
}

}  // namespace
