#pragma once
// The screen as a picture file: 640 x 480, 8-bit gray, as the monitor shows it.
#include <string>

#include "platform/pc/frame.hpp"

// False, with the reason in error, when the file cannot be written.
bool write_screen_png(const Frame& screen, const std::string& path, std::string& error);
