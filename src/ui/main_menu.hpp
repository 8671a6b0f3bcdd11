#pragma once
// The main menu overlay and the loop that dispatches its commands.
#include <cstdint>

// Set when a reception starts, cleared by a save that got a name: with
// current_image, it decides whether R asks before overwriting the picture.
extern uint8_t image_unsaved;

void draw_main_menu();
// Runs until the quit is confirmed.
void main_loop();

void reset_main_loop_state();
