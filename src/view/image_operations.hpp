#pragma once
// The main menu's picture commands: negate, the two mirrors, the zoom and the
// new origin, each run to its end and leaving the screen as it says.
void negate_image();       // N
void mirror_vertical();    // V
void mirror_horizontal();  // H
void zoom_zone();          // Z
void set_origin();         // O

void reset_image_operations_state();
