#pragma once
// The keyboard as the program reads it: console codes from the BIOS buffer
// (0 announces an extended key, whose scan code follows) and the controller's
// data port, which holds the last set-1 byte until the next one.
#include <cstdint>

bool key_waiting();
int read_key();
void discard_keys();
uint8_t keyboard_port();
bool scroll_lock_on();

constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;

constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_W = 0x11;
constexpr uint8_t SCAN_F1 = 0x3B;
constexpr uint8_t SCAN_F2 = 0x3C;
constexpr uint8_t SCAN_F4 = 0x3E;
constexpr uint8_t SCAN_F10 = 0x44;
constexpr uint8_t SCAN_HOME = 0x47;
constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_PGUP = 0x49;
constexpr uint8_t SCAN_KP_MINUS = 0x4A;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t SCAN_KP_PLUS = 0x4E;
constexpr uint8_t SCAN_END = 0x4F;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_PGDN = 0x51;
constexpr uint8_t SCAN_DEL = 0x53;
constexpr uint8_t SCAN_BREAK_BIT = 0x80;
