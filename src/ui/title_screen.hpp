#pragma once
// The title screen with its gray-bar test pattern and hardware line, and the
// setup utility that changes port, interrupt line and the gray levels.
#include <cstdint>

void store_credit_characters();
void draw_title_screen();
void draw_setup_line(int p);
void setup_utility();

// The setup utility's selected gray level, 1..14.
extern int sel;
