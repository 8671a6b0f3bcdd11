#pragma once
// The main menu's picture commands: negate, the two mirrors, the zoom and the
// new origin, each run to its end and leaving the screen as it says.
void negate_image();       // N
void mirror_vertical();    // V
void mirror_horizontal();  // H
void zoom_zone();          // Z
void set_origin();         // O

// The two pointers that zoom and origin draw over the picture. Save keeps the
// background at a position, move puts it back and draws at a new one (nothing
// when the position is the last one), erase puts it back.
enum : int { POINTER_SAVE = 0, POINTER_ERASE = 1, POINTER_MOVE = 2 };
// The outline of the 320 x 240 zone whose top-left pixel is (x, y).
void zoom_frame(int x, int y, int mode);
// A cross of two 17-pixel lines through (x, y).
void cross_hair(int x, int y, int mode);

void reset_image_operations_state();
