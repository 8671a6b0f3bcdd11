#include "view/image_operations.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/colours.hpp"
#include "core/image_ring.hpp"
#include "platform/pc/console.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/speaker.hpp"
#include "widgets/pointer.hpp"
#include "widgets/screen_buffers.hpp"
#include "view/screen_render.hpp"

namespace {

// Progress lines stand in this console row, over whatever the screen shows.
constexpr int PROGRESS_ROW = 15;
constexpr int LABEL_COLUMN = 2;

constexpr uint8_t BOTH_BUTTONS = POINTER_ACCEPT | POINTER_CANCEL;
constexpr int FINE_STEP = 1;  // with Scroll Lock on
// How long the wait for released buttons rests between two mouse reads.
constexpr unsigned RELEASE_POLL_MS = 1;

// A rectangle relative to a pointer's clamped position.
struct Offsets {
    int left, top, right, bottom;
};

// The four strips around the frame's clamped corner, in the order of
// frame_strips; they overlap at the corners, so together they hold every pixel
// of the 3-pixel outline, its ends included.
constexpr Offsets FRAME_STRIP_AREAS[FRAME_STRIP_COUNT] = {
    {-1, -1, ZONE_COLUMNS - 2, 2},
    {ZONE_COLUMNS - 3, -1, ZONE_COLUMNS, ZONE_ROWS - 2},
    {1, ZONE_ROWS - 3, ZONE_COLUMNS, ZONE_ROWS},
    {-1, 1, 2, ZONE_ROWS},
};
// Clamping the corner to these keeps every strip on the screen.
constexpr int FRAME_MIN = 1;
constexpr int FRAME_MAX_X = RING_COLUMNS - ZONE_COLUMNS - 1;
constexpr int FRAME_MAX_Y = RING_ROWS - ZONE_ROWS - 1;

constexpr int CROSS_ARM = 8;  // pixels from the centre to the end of a line
constexpr int CROSS_MIN = CROSS_ARM;
constexpr int CROSS_MAX_X = RING_COLUMNS - 1 - CROSS_ARM;
constexpr int CROSS_MAX_Y = RING_ROWS - 1 - CROSS_ARM;

// Where a pointer was last drawn: its background's clamped position and the
// position asked for.
struct PointerTrace {
    int16_t clamped_x, clamped_y;
    int16_t raw_x, raw_y;
};

PointerTrace frame_trace;
PointerTrace cross_trace;

// What tells the zoom's pointer loop from the origin's.
struct PointerRules {
    void (*pointer)(int x, int y, int mode);
    int16_t start_x, start_y;
    int16_t max_x, max_y;
    int16_t step;        // an arrow press with Scroll Lock off
    bool pull_mouse_in;  // mouse positions past the limits are pulled back
};

constexpr int16_t ZOOM_STEP = 16;
constexpr int16_t ORIGIN_STEP = 8;

// The frame starts round the middle of the screen and its corner goes no
// further than leaves the whole zone on the screen; the cross-hair starts at
// the centre and goes anywhere.
constexpr PointerRules ZOOM_RULES = {
    zoom_frame, ZONE_COLUMNS / 2, ZONE_ROWS / 2, RING_COLUMNS - ZONE_COLUMNS, RING_ROWS - ZONE_ROWS,
    ZOOM_STEP, true};
constexpr PointerRules ORIGIN_RULES = {
    cross_hair, RING_COLUMNS / 2, RING_ROWS / 2, RING_COLUMNS - 1, RING_ROWS - 1, ORIGIN_STEP, false};

uint8_t swap_nibbles(uint8_t pair) { return static_cast<uint8_t>((pair << 4) | (pair >> 4)); }

// Writes the label of a progress line; returns the column of its number.
int progress_label(const char* label) {
    gotoxy(LABEL_COLUMN, PROGRESS_ROW);
    console_puts(label);
    return LABEL_COLUMN + static_cast<int>(std::strlen(label)) + 1;
}

// The picture has changed in the ring: draw it all again.
void redraw_picture() {
    redraw_pending = 1;
    render_view();
}

void remember(PointerTrace& trace, int clamped_x, int clamped_y, int x, int y) {
    trace = {static_cast<int16_t>(clamped_x), static_cast<int16_t>(clamped_y), static_cast<int16_t>(x),
             static_cast<int16_t>(y)};
}

bool unmoved(const PointerTrace& trace, int x, int y) { return trace.raw_x == x && trace.raw_y == y; }

void save_frame_strips(int a, int b) {
    for (int i = 0; i < FRAME_STRIP_COUNT; ++i) {
        const Offsets& s = FRAME_STRIP_AREAS[i];
        getimage(a + s.left, b + s.top, a + s.right, b + s.bottom, frame_strips[i]);
    }
}

void restore_frame_strips(int a, int b) {
    for (int i = 0; i < FRAME_STRIP_COUNT; ++i) {
        const Offsets& s = FRAME_STRIP_AREAS[i];
        putimage(a + s.left, b + s.top, frame_strips[i], COPY_PUT);
    }
}

void trace_outline(int x, int y) {
    const int right = x + ZONE_COLUMNS - 1;
    const int bottom = y + ZONE_ROWS - 1;
    moveto(x, y);
    lineto(right, y);
    lineto(right, bottom);
    lineto(x, bottom);
    lineto(x, y);
}

void draw_cross(int x, int y, int arm) {
    line(x - arm, y, x + arm, y);
    line(x, y - arm, x, y + arm);
}

void save_cross_block(int c, int d) {
    getimage(c - CROSS_ARM, d - CROSS_ARM, c + CROSS_ARM, d + CROSS_ARM, cross_block);
}

void restore_cross_block(int c, int d) { putimage(c - CROSS_ARM, d - CROSS_ARM, cross_block, COPY_PUT); }

// White and thick, with a thin black line along its middle: the pointer shows
// on light and dark parts of the picture alike.
void pointer_pen(int thickness, int colour) {
    setlinestyle(SOLID_LINE, 0, thickness);
    setcolor(colour);
}

void draw_frame(int x, int y) {
    pointer_pen(THICK_WIDTH, WHITE);
    trace_outline(x, y);
    pointer_pen(NORM_WIDTH, BLACK);
    trace_outline(x, y);
}

// The thin black line stops one pixel short of the white one's ends.
void draw_cross_hair(int x, int y) {
    pointer_pen(THICK_WIDTH, WHITE);
    draw_cross(x, y, CROSS_ARM);
    pointer_pen(NORM_WIDTH, BLACK);
    draw_cross(x, y, CROSS_ARM - 1);
}

// A pointer's drawing and the background it keeps, at its clamped position.
struct PointerShape {
    int min, max_x, max_y;  // the limits of the clamped position
    void (*save)(int clamped_x, int clamped_y);
    void (*restore)(int clamped_x, int clamped_y);
    void (*draw)(int x, int y);
};

constexpr PointerShape FRAME_SHAPE = {FRAME_MIN, FRAME_MAX_X, FRAME_MAX_Y,
                                      save_frame_strips, restore_frame_strips, draw_frame};
constexpr PointerShape CROSS_SHAPE = {CROSS_MIN, CROSS_MAX_X, CROSS_MAX_Y,
                                      save_cross_block, restore_cross_block, draw_cross_hair};

void pointer_step(const PointerShape& shape, PointerTrace& trace, int x, int y, int mode) {
    const int clamped_x = std::clamp(x, shape.min, shape.max_x);
    const int clamped_y = std::clamp(y, shape.min, shape.max_y);
    switch (mode) {
        case POINTER_SAVE:
            shape.save(clamped_x, clamped_y);
            remember(trace, clamped_x, clamped_y, x, y);
            break;
        case POINTER_MOVE:
            if (unmoved(trace, x, y)) {
                return;
            }
            shape.restore(trace.clamped_x, trace.clamped_y);
            shape.save(clamped_x, clamped_y);
            shape.draw(x, y);
            remember(trace, clamped_x, clamped_y, x, y);
            break;
        case POINTER_ERASE:
            shape.restore(trace.clamped_x, trace.clamped_y);
            break;
        default:
            break;
    }
}

int16_t stepped(int16_t value, int delta, int16_t max) {
    return static_cast<int16_t>(std::clamp(value + delta, 0, static_cast<int>(max)));
}

void move_by_arrow(int scan, const PointerRules& rules) {
    const int step = scroll_lock_on() ? FINE_STEP : rules.step;
    switch (scan) {
        case SCAN_UP: mouse_y = stepped(mouse_y, -step, rules.max_y); break;
        case SCAN_DOWN: mouse_y = stepped(mouse_y, step, rules.max_y); break;
        case SCAN_LEFT: mouse_x = stepped(mouse_x, -step, rules.max_x); break;
        case SCAN_RIGHT: mouse_x = stepped(mouse_x, step, rules.max_x); break;
        default: break;
    }
}

void take_pointer_key(const PointerRules& rules) {
    const int key = read_key();
    if (key == KEY_ENTER) {
        pointer_buttons |= POINTER_ACCEPT;
    } else if (key == KEY_ESC) {
        pointer_buttons |= POINTER_CANCEL;
    } else if (key == 0) {
        move_by_arrow(read_key(), rules);
        mouse_service(MOUSE_SET_POSITION);
    }
}

// Keeps the pointer within the limits, and tells the mouse when it had to.
void pull_mouse_in(const PointerRules& rules) {
    if (mouse_x > rules.max_x) {
        mouse_x = rules.max_x;
        mouse_service(MOUSE_SET_POSITION);
    }
    if (mouse_y > rules.max_y) {
        mouse_y = rules.max_y;
        mouse_service(MOUSE_SET_POSITION);
    }
}

// A button still held would reach whatever reads the mouse next.
void wait_for_release() {
    if (!mouse_present) {
        return;
    }
    mouse_service(MOUSE_POSITION);
    while ((pointer_buttons & BOTH_BUTTONS) != 0) {
        delay(RELEASE_POLL_MS);
        mouse_service(MOUSE_POSITION);
    }
}

// The user places the pointer with the arrows or the mouse; true when the
// place is accepted (Enter, the left button, or both buttons at once), false
// when cancelled. The pointer is gone from the screen either way.
bool place_pointer(const PointerRules& rules) {
    discard_keys();
    pointer_buttons = 0;
    mouse_x = rules.start_x;
    mouse_y = rules.start_y;
    mouse_service(MOUSE_SET_POSITION);
    // Saved one pixel off, so that the first move draws the pointer at once.
    rules.pointer(mouse_x - 1, mouse_y - 1, POINTER_SAVE);
    do {
        rules.pointer(mouse_x, mouse_y, POINTER_MOVE);
        if (mouse_present) {
            mouse_service(MOUSE_POSITION);
            if (rules.pull_mouse_in) {
                pull_mouse_in(rules);
            }
        }
        if (key_waiting()) {
            take_pointer_key(rules);
        }
    } while ((pointer_buttons & BOTH_BUTTONS) == 0);
    rules.pointer(0, 0, POINTER_ERASE);
    // A middle button held with the right one still cancels.
    const bool accepted = (pointer_buttons & BOTH_BUTTONS) != POINTER_CANCEL;
    wait_for_release();
    return accepted;
}

}  // namespace

void negate_image() {
    const int number_column = progress_label("computing line :");
    for (unsigned row = 0; row < RING_ROWS; ++row) {
        gotoxy(number_column, PROGRESS_ROW);
        console_printf("%u", row);
        uint8_t* pairs = ring_row_at(static_cast<int>(row), 0);
        for (int column = 0; column < RING_COLUMNS; ++column) {
            pairs[column] = static_cast<uint8_t>(~pairs[column]);
        }
    }
    redraw_picture();
}

// Swapping the nibbles keeps the upper line of each pair above the lower one
// once the picture is turned.
void mirror_vertical() {
    const int number_column = progress_label("inverting lines :");
    for (unsigned row = 0; row < RING_ROWS / 2; ++row) {
        const unsigned partner = RING_ROWS - 1 - row;
        gotoxy(number_column, PROGRESS_ROW);
        console_printf("%3u-%u", row, partner);
        uint8_t* upper = ring_row_at(static_cast<int>(row), 0);
        uint8_t* lower = ring_row_at(static_cast<int>(partner), 0);
        for (int column = 0; column < RING_COLUMNS; ++column) {
            const uint8_t a = upper[column];
            upper[column] = swap_nibbles(lower[column]);
            lower[column] = swap_nibbles(a);
        }
    }
    redraw_picture();
}

void mirror_horizontal() {
    const int number_column = progress_label("inverting line :");
    for (unsigned row = 0; row < RING_ROWS; ++row) {
        gotoxy(number_column, PROGRESS_ROW);
        console_printf("%u", row);
        uint8_t* pairs = ring_row_at(static_cast<int>(row), 0);
        for (int column = 0; column < RING_COLUMNS / 2; ++column) {
            std::swap(pairs[column], pairs[RING_COLUMNS - 1 - column]);
        }
    }
    redraw_picture();
}

void zoom_zone() {
    render_view();
    if (!place_pointer(ZOOM_RULES)) {
        return;
    }
    // The corner is where the buttons were let go, kept to the places the
    // frame can stand, so the zone shown is always one the frame could mark.
    mouse_x = std::clamp<int16_t>(mouse_x, 0, ZOOM_RULES.max_x);
    mouse_y = std::clamp<int16_t>(mouse_y, 0, ZOOM_RULES.max_y);
    render_zoom(mouse_x, mouse_y);
}

void set_origin() {
    render_view();
    if (!place_pointer(ORIGIN_RULES)) {
        return;
    }
    view_origin = ring_view_at(mouse_x, mouse_y);
    redraw_picture();
}

void zoom_frame(int x, int y, int mode) { pointer_step(FRAME_SHAPE, frame_trace, x, y, mode); }

void cross_hair(int x, int y, int mode) { pointer_step(CROSS_SHAPE, cross_trace, x, y, mode); }

void reset_image_operations_state() {
    frame_trace = {};
    cross_trace = {};
}
