#pragma once
// The main menu overlay and the loop that dispatches its commands.
#include <cstdint>

extern uint8_t image_unsaved;

void draw_main_menu();
// Runs until the quit is confirmed.
void main_loop();
// Reads one whole key: an extended key's scan code is taken with it and 0 returned.
int read_whole_key();
// The confirmation box with its question at (x, 230); true for Y, false for N.
bool confirm(int x, const char* question);
// The one-line failure message of a command, from text_buf, until a key.
void show_failure_message();

void reset_main_loop_state();
