#pragma once
// The window that the main menu, the help window and the loaders draw in the
// overlay zone (0, 0)-(320, 240): a title bar, a white body with its outline and
// a box for the last lines. It leaves the empty fill in colour 5 in force and
// the default font, left and top aligned.
void draw_overlay_window(const char* title, int box_top, int box_bottom);
