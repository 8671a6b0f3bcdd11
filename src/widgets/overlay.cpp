/*
 * Frames text areas with bar3d at depth 0, which gives a filled, outlined rectangle. bar3d fills
 * with whichever style is current, so the style is set before the fill, and the last one set stays
 * in force for the caller.
 */
#include "widgets/overlay.hpp"

#include "core/colours.hpp"
#include "platform/pc/graphics.hpp"

void draw_overlay_window(const char* title, int box_top, int box_bottom) {
    moveto(0, 0);
    setfillstyle(SOLID_FILL, OVERLAY_GRAY);
    bar3d(0, 0, 320, 12, 0, 0);
    setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
    bar3d(0, 12, 320, 240, 0, 0);
    setfillstyle(SOLID_FILL, OVERLAY_GRAY);
    bar3d(2, box_top, 318, box_bottom, 0, 0);
    setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    // Only the title is centred, at 160 in the 320-pixel width; later texts rely on left
    // alignment.
    settextjustify(CENTER_TEXT, TOP_TEXT);
    outtextxy(160, 3, title);
    settextjustify(LEFT_TEXT, TOP_TEXT);
}

void draw_bottom_panel(int top, std::span<const PanelText> texts) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setfillstyle(SOLID_FILL, PANEL_GRAY);
    bar3d(0, top, 639, 479, 0, 0);
    rectangle(2, top + 2, 637, 477);
    for (const PanelText& t : texts) {
        outtextxy(t.x, t.y, t.text);
    }
}
