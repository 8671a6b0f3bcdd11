#pragma once
// Reads back a snapshot for a test.
#include <cstdint>
#include <string>
#include <vector>

// The gray bytes of an 8-bit grayscale PNG, row by row; empty (and w = h = 0)
// when the file cannot be read or is not such a picture.
std::vector<uint8_t> read_gray_png(const std::string& path, int& w, int& h);
