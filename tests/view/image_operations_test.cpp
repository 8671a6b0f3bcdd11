/*
 * Runs the picture commands on a ring of 640 by 480 bytes, one pair to a byte, and compares the
 * ring and the whole screen with models worked out apart from the commands. Negate and the mirrors
 * are simply called. The zoom and the origin command wait for input, so a test first queues keys,
 * mouse events and checks at set times on the test host's clock, then calls the command, during
 * which they happen. The commands share view_origin and redraw_pending, and the clock runs on from
 * one command to the next, so later events need later times.
 */
#include "view/image_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "platform/pc/frame.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/mouse.hpp"
#include "view/screen_render.hpp"
#include "view/view_fixture.hpp"

namespace {

using Screen = std::vector<uint8_t>;

// A picture with every colour next to every other, so a misplaced block shows.
void show_noise() {
    // Modulo 16 keeps to the sixteen colours, and the x * y term varies the step between
    // neighbours over the picture. Pixels (0, 0), (1, 0) and (0, 1) get 0, 7 and 3.
    Frame& f = frame();
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            f.pixels[y][x] = static_cast<uint8_t>((x * 7 + y * 3 + (x * y) / 5) % 16);
        }
    }
}

// Presses of one key, and where the pointer stands after the last of them.
struct KeyRun {
    const char* key;
    int times;
    // With Scroll Lock on, an arrow moves the pointer by one pixel; with it off, by 16 for the
    // frame and 8 for the cross-hair.
    bool scroll_lock;
    int x, y;
};

// The frame starts at 160, 120 and its corner stops at 320, 240, as it covers half the screen each
// way. Seven Downs from 137 would reach 249 and stop at 240; twenty Lefts from 319 would reach -1
// and stop at 0. Keys other than arrows leave it where it is.
constexpr KeyRun FRAME_RUNS[] = {
    {"Right", 1, false, 176, 120}, {"Right", 8, false, 304, 120}, {"Right", 2, false, 320, 120},
    {"Left", 1, true, 319, 120},   {"Down", 1, true, 319, 121},   {"Down", 1, false, 319, 137},
    {"a", 1, false, 319, 137},     {"F1", 1, false, 319, 137},    {"Home", 1, false, 319, 137},
    {"Down", 7, false, 319, 240},  {"Left", 20, false, 0, 240},   {"Up", 15, false, 0, 0},
    {"Up", 1, true, 0, 0},
};

// The cross-hair starts at 320, 240 and can reach every edge: 39 Rights from 328 would give 640
// and stop at 639, and 30 Downs from 240 would give 480 and stop at 479.
constexpr KeyRun CROSS_RUNS[] = {
    {"Right", 1, false, 328, 240}, {"Right", 39, false, 639, 240}, {"Left", 1, true, 638, 240},
    {"Down", 30, false, 638, 479}, {"Up", 1, true, 638, 478},      {"PgUp", 1, false, 638, 478},
    {"Left", 80, false, 0, 478},   {"Up", 60, false, 0, 0},        {"Left", 1, false, 0, 0},
};

using Drawn = Screen (*)(const Screen&, int, int);

class ImageOperations : public ViewTest {
protected:
    // The full view of a varied picture from an origin in the middle of a row.
    void show_picture() {
        fill_ring(varied_pair);
        // The origin is 78765 pairs into the ring, so each screen row spans two ring rows and the
        // view wraps past the ring's end.
        view_origin = ring_start + 640 * 123 + 45;
        redraw_pending = 1;
        render_view();
    }
    // The screen with the pointer where it must be, `ms` after the start.
    void expect_screen_at(int ms, Screen wanted, const char* what) {
        // The check runs after this function has returned, so it owns its copy of the wanted
        // screen. `what` stays a bare pointer and must outlive the wait, as a string literal does.
        at_ms(ms, [wanted = std::move(wanted), what] { EXPECT_TRUE(same_screen(screen_contents(), wanted)) << what; });
    }
    void buttons_at(int ms, uint8_t buttons) {
        at_ms(ms, [buttons] { pointer_buttons_now(buttons); });
    }
    void mouse_at(int ms, int x, int y) {
        at_ms(ms, [x, y] { pointer_moved_to(x, y); });
    }
    // Keys 20 ms apart from 10 ms on, the pointer checked after each run;
    // returns the time at which the next key is due.
    int press_runs(std::span<const KeyRun> runs, const Screen& under, Drawn drawn) {
        // Times count from the start of the test, not from now, so the runs begin 10 ms after the
        // present clock; a second call in the same test thus queues nothing in the past.
        int ms = static_cast<int>(test_host.now() * 1000 / PIT_CLOCK) + 10;
        for (const KeyRun& run : runs) {
            const bool lock = run.scroll_lock;
            // The lock changes 1 ms before the first key of the run, after the check on the run
            // before.
            at_ms(ms - 1, [lock] { set_scroll_lock(lock); });
            for (int i = 0; i < run.times; ++i, ms += 20) {
                key_at(ms, run.key);
            }
            // The loop has already moved `ms` on to the next key, so this is halfway between the
            // last press and that key. With the clock at 0, a first run of one press has its key
            // at 10 and its check at 20. `under` is held by reference, so the caller's screen must
            // live until the command has run.
            at_ms(ms - 10, [this, run, &under, drawn] {
                ++checks_made;
                EXPECT_TRUE(same_screen(screen_contents(), drawn(under, run.x, run.y)))
                    << run.times << " x " << run.key << ": the pointer stands at " << run.x << ", " << run.y;
            });
        }
        // The lock goes off before the key that the caller queues at the returned time, and does
        // not carry over into the next command.
        at_ms(ms - 1, [] { set_scroll_lock(false); });
        return ms;
    }
    // Counts the checks that really ran. A command that ended early would leave queued checks
    // unrun, and they would fail nothing by themselves.
    size_t checks_made = 0;
};

using Ring = std::vector<uint8_t>;

// Each pair of the ring taken from the place `source` names, changed by `pair`.
struct Rearrangement {
    // Both functions take a place in the result and give the place in the old ring that its pair
    // comes from.
    int (*source_row)(int row);
    int (*source_column)(int column);
    uint8_t (*pair)(uint8_t);
};

// Builds the result in a second ring, so no pair is read after it has been overwritten. In a
// vertical mirror, row 0 of the result comes from row 479 of `ring`. The ring must hold 640 * 480
// pairs.
Ring rearranged(const Ring& ring, const Rearrangement& how) {
    Ring out(ring.size());
    for (int row = 0; row < 480; ++row) {
        for (int c = 0; c < 640; ++c) {
            out[static_cast<size_t>(row * 640 + c)] =
                how.pair(ring[static_cast<size_t>(how.source_row(row) * 640 + how.source_column(c))]);
        }
    }
    return out;
}

int same(int place) { return place; }

TEST_F(ImageOperations, NegateAndMirrorsRewriteTheRingFromItsStartAndTwiceRestoreIt) {
    struct OperationCase {
        const char* name;
        void (*operation)();
        Rearrangement model;
    };
    // The vertical mirror reverses the rows and also swaps the two halves of each pair, so 0x21
    // becomes 0x12; the horizontal mirror moves pairs without changing them.
    const OperationCase cases[] = {
        {"negate", negate_image, {same, same, [](uint8_t b) { return uint8_t(~b); }}},
        {"vertical mirror", mirror_vertical,
         {[](int row) { return 479 - row; }, same, [](uint8_t b) { return uint8_t((b << 4) | (b >> 4)); }}},
        {"horizontal mirror", mirror_horizontal, {same, [](int c) { return 639 - c; }, [](uint8_t b) { return b; }}},
    };
    for (const OperationCase& c : cases) {
        show_picture();
        const Ring original = ring_contents();
        const Screen original_screen = screen_contents();
        // The view starts in the middle of a row, so an operation that worked from the view's
        // origin instead of the ring's start would differ from the model.
        uint8_t* const origin = view_origin;

        c.operation();
        EXPECT_EQ(ring_contents(), rearranged(original, c.model)) << c.name;
        EXPECT_EQ(view_origin, origin) << c.name;
        EXPECT_EQ(redraw_pending, 0) << c.name;
        EXPECT_TRUE(same_screen(screen_contents(), expected_full_view())) << c.name;

        // Each operation is its own inverse: ~~b is b, and 479 - (479 - row) is row.
        c.operation();
        EXPECT_EQ(ring_contents(), original) << c.name << " twice";
        EXPECT_TRUE(same_screen(screen_contents(), original_screen)) << c.name << " twice";
    }
}

TEST_F(ImageOperations, PairsAfterNegateAndVerticalMirror) {
    // Single bytes worked out by hand, as a check that does not rest on rearranged().
    fill_ring(varied_pair);
    *ring_row_at(7, 9) = 0x3C;
    negate_image();
    EXPECT_EQ(*ring_row_at(7, 9), 0xC3);

    *ring_row_at(0, 0) = 0x21;
    *ring_row_at(239, 5) = 0x4A;
    *ring_row_at(240, 5) = 0x6B;
    // Rows 239 and 240 are the middle ones and trade places, since 479 - 239 = 240: 0x4A from row
    // 239 arrives in row 240 as 0xA4.
    mirror_vertical();
    EXPECT_EQ(*ring_row_at(479, 0), 0x12);
    EXPECT_EQ(*ring_row_at(240, 5), 0xA4);
    EXPECT_EQ(*ring_row_at(239, 5), 0xB6);
}

TEST_F(ImageOperations, FrameAndCrossHairLeaveNoTraceAnywhereOnTheScreen) {
    struct PointerCase {
        const char* name;
        void (*pointer)(int, int, int);
        Screen (*drawn)(const Screen&, int, int);
        std::vector<std::pair<int, int>> path;
    };
    const PointerCase cases[] = {
        {"frame", zoom_frame, with_frame,
         {{160, 120}, {0, 0}, {320, 0}, {320, 240}, {0, 240}, {1, 1}, {319, 239}, {2, 238}, {16, 0}, {0, 0}}},
        {"cross-hair", cross_hair, with_cross,
         {{320, 240}, {0, 0}, {639, 0}, {639, 479}, {0, 479}, {7, 7}, {8, 8}, {631, 471}, {632, 472}, {3, 240},
          {0, 0}}},
    };
    for (const PointerCase& c : cases) {
        show_noise();
        const Screen original = screen_contents();
        // Saved one pixel up and left of the first place on the path, so that the first move has a
        // real distance to go.
        c.pointer(c.path[0].first - 1, c.path[0].second - 1, POINTER_SAVE);
        EXPECT_TRUE(same_screen(screen_contents(), original)) << c.name << ": saving draws nothing";
        for (auto [x, y] : c.path) {
            // Comparing with the untouched original plus one pointer shows that the move also put
            // back what the pointer covered at its last place.
            c.pointer(x, y, POINTER_MOVE);
            EXPECT_TRUE(same_screen(screen_contents(), c.drawn(original, x, y))) << c.name << " at " << x << ", " << y;
        }
        c.pointer(0, 0, POINTER_ERASE);
        EXPECT_TRUE(same_screen(screen_contents(), original)) << c.name << " erased";
    }
    // Pixel (0, 0) of the noise is 0, so a 15 there can come only from this line.
    line(0, 0, 0, 0);
    EXPECT_EQ(screen_contents()[0], 15) << "the pointers leave the drawing colour black";
}

TEST_F(ImageOperations, ZoomFrameMovesBySixteenOrOneAndStopsAtTheLimits) {
    show_picture();
    const Screen picture = screen_contents();
    const std::vector<uint8_t> ring = ring_contents();
    // press_runs() queues its runs first and gives the time for Esc; the keys take effect only
    // once zoom_zone() runs.
    key_at(press_runs(FRAME_RUNS, picture, with_frame), "Esc");
    zoom_zone();
    EXPECT_EQ(checks_made, std::size(FRAME_RUNS));
    EXPECT_TRUE(same_screen(screen_contents(), picture)) << "a cancelled zoom leaves the picture as it was";
    EXPECT_EQ(ring_contents(), ring);
    EXPECT_EQ(redraw_pending, 0);
}

TEST_F(ImageOperations, CrossHairMovesByEightOrOneAndStopsAtTheScreenEdges) {
    show_picture();
    const Screen picture = screen_contents();
    uint8_t* const origin = view_origin;
    key_at(press_runs(CROSS_RUNS, picture, with_cross), "Esc");
    set_origin();
    EXPECT_EQ(checks_made, std::size(CROSS_RUNS));
    EXPECT_TRUE(same_screen(screen_contents(), picture));
    EXPECT_EQ(view_origin, origin);
    EXPECT_EQ(redraw_pending, 0);
}

TEST_F(ImageOperations, AcceptedZoomShowsTheZoneUnderTheFrame) {
    show_picture();
    // Rights at 10 to 190 ms and Downs at 210 to 390 ms. Ten steps of 16 take x from 160 to just
    // 320, while y would go from 120 to 280 and stops at 240.
    for (int i = 0; i < 10; ++i) {
        key_at(10 + 20 * i, "Right");
        key_at(210 + 20 * i, "Down");
    }
    key_at(420, "Enter");
    zoom_zone();
    EXPECT_TRUE(same_screen(screen_contents(), expected_zoom(320, 240))) << "the bottom-right quarter";
    // A redraw stays pending because the screen now holds the zone and not the full view.
    EXPECT_EQ(redraw_pending, 1);

    key_at(500, "Esc");
    zoom_zone();
    EXPECT_TRUE(same_screen(screen_contents(), expected_full_view())) << "the next zoom starts from the full view";
}

TEST_F(ImageOperations, ZoomFollowsTheMouseWithinItsLimits) {
    show_picture();
    const Screen picture = screen_contents();
    with_mouse();
    mouse_at(10, 50, 60);
    expect_screen_at(20, with_frame(picture, 50, 60), "frame at the mouse");
    mouse_at(30, 600, 400);
    expect_screen_at(40, with_frame(picture, 320, 240), "frame pulled back to its last corner");
    at_ms(41, [] {
        int16_t x = 0, y = 0;
        uint8_t buttons = 0;
        pointer_position(x, y, buttons);
        EXPECT_EQ(x, 320) << "the mouse is told where the frame stopped";
        EXPECT_EQ(y, 240);
    });
    // The step counts from where the frame stopped, 320 - 16 = 304, and not from the 600 the mouse
    // had asked for.
    key_at(50, "Left");
    expect_screen_at(60, with_frame(picture, 304, 240), "an arrow moves on from the mouse's place");
    mouse_at(70, 0, 0);
    expect_screen_at(80, with_frame(picture, 0, 0), "frame at the top-left corner");
    buttons_at(90, POINTER_CANCEL);
    buttons_at(150, 0);
    zoom_zone();
    EXPECT_GE(test_host.now(), ticks_from_ms(150)) << "the zoom waits for the button to be let go";
    EXPECT_TRUE(same_screen(screen_contents(), picture));
    EXPECT_EQ(redraw_pending, 0);
}

TEST_F(ImageOperations, ButtonsDecideBetweenZoomAndCancel) {
    struct ButtonCase {
        uint8_t buttons;
        int release_x, release_y;  // where the mouse is let go
        bool zoomed;
        int x0, y0;
    };
    // The button goes down at 100, 80 in each case; the mouse then moves to the release point
    // before the button comes up.
    const ButtonCase cases[] = {
        {POINTER_ACCEPT, 100, 80, true, 100, 80},
        {POINTER_ACCEPT | POINTER_CANCEL, 100, 80, true, 100, 80},  // both at once accept
        {POINTER_ACCEPT, 130, 95, true, 130, 95},                   // the zone is where the button is let go
        {POINTER_ACCEPT, 600, 450, true, 320, 240},                 // ... kept to where the frame can stand
        {POINTER_CANCEL, 100, 80, false, 0, 0},
        {POINTER_CANCEL | 0x04, 100, 80, false, 0, 0},              // the middle button changes nothing
    };
    show_picture();
    const Screen picture = screen_contents();
    with_mouse();
    int ms = 0;
    for (const ButtonCase& c : cases) {
        mouse_at(ms + 10, 100, 80);
        buttons_at(ms + 20, c.buttons);
        mouse_at(ms + 30, c.release_x, c.release_y);
        buttons_at(ms + 40, 0);
        zoom_zone();
        EXPECT_GE(test_host.now(), ticks_from_ms(static_cast<uint64_t>(ms + 40)));
        if (c.zoomed) {
            EXPECT_TRUE(same_screen(screen_contents(), expected_zoom(c.x0, c.y0))) << int(c.buttons);
        } else {
            EXPECT_TRUE(same_screen(screen_contents(), picture)) << int(c.buttons);
        }
        EXPECT_EQ(redraw_pending, c.zoomed ? 1 : 0);
        // Brings the full view back after an accepted zoom, so that a cancelled case can be
        // compared with `picture`.
        render_view();
        ms += 100;
    }
}

TEST_F(ImageOperations, SetOriginMakesThePairUnderTheCrossHairTheTopLeftCorner) {
    struct OriginCase {
        long origin;
        std::vector<KeyRun> runs;
        long origin_after;
    };
    // Steps of 8 from the middle: 320 - 40 * 8 = 0 and 240 - 30 * 8 = 0.
    const KeyRun to_top_left[] = {{"Left", 40, false, 0, 240}, {"Up", 30, false, 0, 0}};
    // The new origin is the old one plus 640 * y + x of the cross-hair, modulo the ring's size.
    // With no moves that adds 153920: from 192600 it gives 346520, less 307200 is 39320, or 640 *
    // 61 + 280.
    const OriginCase cases[] = {
        {0, {}, 640L * 240 + 320},
        {0, {to_top_left[0], to_top_left[1]}, 0},
        {0, {to_top_left[0], to_top_left[1], {"Right", 5, true, 5, 0}}, 5},
        {640L * 300 + 600, {}, 640L * 61 + 280},  // past the last byte, round to the top
        {0, {{"Right", 40, false, 639, 240}, {"Down", 30, false, 639, 479}}, RING_SIZE - 1},
    };
    fill_ring(varied_pair);
    for (const OriginCase& c : cases) {
        view_origin = ring_start + c.origin;
        redraw_pending = 1;
        render_view();
        const Screen picture = screen_contents();
        key_at(press_runs(c.runs, picture, with_cross), "Enter");
        set_origin();
        EXPECT_EQ(view_origin - ring_start, c.origin_after) << "from " << c.origin;
        EXPECT_EQ(redraw_pending, 0);
        EXPECT_TRUE(same_screen(screen_contents(), expected_full_view())) << "from " << c.origin;
        // Pixel 635 of row 479 shows pair 479 * 640 + 635 + 5 = 307200, one past the last, so it
        // must show pair 0.
        if (c.origin_after == 5) {
            for (int k = 0; k < 5; ++k) {
                EXPECT_EQ(frame().pixels[479][635 + k], pair_mean(ring_start[k])) << "row 479 ends with ring row 0";
            }
        }
    }
}

TEST_F(ImageOperations, SetOriginTakesTheMouseAsItComes) {
    fill_ring(varied_pair);
    redraw_pending = 1;
    render_view();
    const Screen picture = screen_contents();
    with_mouse();
    mouse_at(10, 639, 0);
    expect_screen_at(20, with_cross(picture, 639, 0), "cross-hair at the right edge");
    mouse_at(30, 3, 479);
    expect_screen_at(40, with_cross(picture, 3, 479), "cross-hair at the bottom edge");
    buttons_at(50, POINTER_CANCEL);
    buttons_at(60, 0);
    set_origin();
    EXPECT_EQ(view_origin, ring_start);
    EXPECT_TRUE(same_screen(screen_contents(), picture));

    // Later than every event of the cancelled command, as the clock has not gone back.
    mouse_at(110, 639, 0);
    buttons_at(120, POINTER_ACCEPT);
    buttons_at(130, 0);
    set_origin();
    EXPECT_EQ(view_origin, ring_start + 639);
}

}  // namespace
