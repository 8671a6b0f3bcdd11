#pragma once
// The picture as a 1280 x 960 PCX file of four one-bit planes, run-length
// coded, every received line a line of the file at twice the width.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/image_ring.hpp"
#include "core/state.hpp"

constexpr size_t PCX_HEADER_SIZE = 128;
constexpr size_t PCX_ROW_PAIR_CODE_MAX = 2560;  // every plane byte as count and data

// The header, with the palette (4 x each brightness) given twice.
void make_pcx_header(const uint8_t (&grays)[GRAY_LEVELS], std::span<uint8_t, PCX_HEADER_SIZE> header);
// The code of both received lines of one ring row; returns its length.
size_t encode_row_pair(std::span<const uint8_t, RING_COLUMNS> pairs, std::span<uint8_t, PCX_ROW_PAIR_CODE_MAX> code);

// Writes the picture from view_origin to image_path and name, showing its
// progress. 0 written (five chirps); 1 the file cannot be created or
// completed (three chirps, an old file of that name unchanged).
int export_pcx(const char* name);
