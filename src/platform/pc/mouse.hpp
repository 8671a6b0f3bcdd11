#pragma once
// The pointer as a mouse driver offers it: positions in screen pixels, button
// bits (0 left, 1 right, 2 middle), motion since the last motion read.
#include <cstdint>

bool pointer_reset();  // true when a pointer device is there
void pointer_position(int16_t& x, int16_t& y, uint8_t& buttons);
void pointer_set_position(int16_t x, int16_t y);
void pointer_motion(int16_t& dx, int16_t& dy);
