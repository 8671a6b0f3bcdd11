#pragma once
// The one door to the pointer: the mouse driver functions the program uses.
#include <cstdint>

constexpr int MOUSE_RESET = 0;
constexpr int MOUSE_POSITION = 3;
constexpr int MOUSE_SET_POSITION = 4;
constexpr int MOUSE_MOTION = 11;

constexpr uint8_t POINTER_ACCEPT = 0x01;  // left button, or Enter
constexpr uint8_t POINTER_CANCEL = 0x02;  // right button, or Esc

extern int16_t mouse_x;
extern int16_t mouse_y;
extern uint16_t mouse_present;
extern uint8_t pointer_buttons;

void mouse_service(int function);
void reset_pointer_state();
