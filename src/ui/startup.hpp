#pragma once
// The entry point of the program proper: start-up and the orderly end.
#include <cstdint>

// argv[0] is the program name; argv[1], when there, is examined for "/s".
// Returns the exit status.
int zelkora_main(int argc, char** argv);

constexpr int FRAME_STRIP_COUNT = 4;

extern void* menu_save_buffer;
extern void* cross_block;
extern void* frame_strips[FRAME_STRIP_COUNT];
