#pragma once
// The frames that screens draw their texts in.
#include <span>

// The window that the main menu, the help window and the loaders draw in the
// overlay zone (0, 0)-(320, 240): a title bar, a white body with its outline and
// a box for the last lines. It leaves the empty fill in colour 5 in force and
// the default font, left and top aligned.
void draw_overlay_window(const char* title, int box_top, int box_bottom);

struct PanelText {
    int x;
    int y;
    const char* text;
};

// A full-width panel from `top` to the bottom of the screen, filled in colour 2
// with a double outline, and its texts in the default font, left and top aligned.
void draw_bottom_panel(int top, std::span<const PanelText> texts);
