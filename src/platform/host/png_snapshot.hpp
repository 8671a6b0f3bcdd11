#pragma once
// The screen as a picture file: 640 x 480, 8-bit gray, as the monitor shows it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/frame.hpp"

// False, with the reason in error, when the file cannot be written.
bool write_screen_png(const Frame& screen, const std::string& path, std::string& error);

// Reads an 8-bit grayscale PNG row by row; false, with the reason in error, for
// a file that cannot be read or is not grayscale.
bool read_gray_png_file(const std::string& path, std::vector<uint8_t>& pixels, int& width,
                        int& height, std::string& error);
