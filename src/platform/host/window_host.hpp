#pragma once
// The host with a window: the frame shown through the palette, scaled by a
// whole factor, keys and pointer from the desktop, tones from the sound card,
// and the wall clock for time.
#include <memory>

#include "platform/host/host.hpp"

// The largest whole factor the frame is shown at.
constexpr int LARGEST_SCALE = 16;

// scale 0: the largest whole factor that fits the display. The window opens
// with open_display.
std::unique_ptr<Host> make_window_host(int scale, bool pointer_offered);
