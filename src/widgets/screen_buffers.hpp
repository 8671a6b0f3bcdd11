#pragma once
// The blocks that keep what lies under the things drawn over the picture: the
// menu overlay, the confirmation box, the cross-hair and the zoom frame's strips.
constexpr int FRAME_STRIP_COUNT = 4;
enum : int { FRAME_TOP = 0, FRAME_RIGHT = 1, FRAME_BOTTOM = 2, FRAME_LEFT = 3 };

extern void* menu_save_buffer;     // (0, 0)-(320, 240)
extern void* confirm_block;        // (162, 225)-(478, 242)
extern void* cross_block;          // 17 x 17
extern void* frame_strips[FRAME_STRIP_COUNT];  // 320 x 4 and 4 x 240, in the order above

// Taken once at start-up; false when one of them is not granted.
bool take_screen_buffers();
void release_screen_buffers();
