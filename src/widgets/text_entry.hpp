#pragma once
// Typing a short name (8 characters) or a path (26 characters, with backslash
// and colon) at a screen position. 0 for Enter, 1 for Esc; the text typed so far
// is in text_buf, in upper case.
#include <cstdint>

int enter_text(int16_t x, int16_t y, int path_mode);
