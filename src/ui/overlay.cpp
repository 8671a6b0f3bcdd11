/*
 * Paints the title bar, the body and the lower box in that order. Only the title is centred; the
 * alignment is then set back so that callers can place lines by their left edge.
 */
#include "ui/overlay.hpp"

#include "platform/graphics.hpp"

namespace {
constexpr int OVERLAY_COLOUR = 5;
}

void draw_overlay_window(const char* title, int box_top, int box_bottom) {
    moveto(0, 0);
    setfillstyle(SOLID_FILL, OVERLAY_COLOUR);
    bar3d(0, 0, 320, 12, 0, 0);
    setfillstyle(EMPTY_FILL, OVERLAY_COLOUR);
    bar3d(0, 12, 320, 240, 0, 0);
    setfillstyle(SOLID_FILL, OVERLAY_COLOUR);
    bar3d(2, box_top, 318, box_bottom, 0, 0);
    setfillstyle(EMPTY_FILL, OVERLAY_COLOUR);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(CENTER_TEXT, TOP_TEXT);
    outtextxy(160, 3, title);
    settextjustify(LEFT_TEXT, TOP_TEXT);
}
