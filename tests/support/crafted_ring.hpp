#pragma once
// Pictures made for tests: the image ring filled from a pattern or from the
// demo's test chart, what the screen must show of it and of the pointers over
// it, and the same picture as the bytes of a picture file.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

// The pixel pair of ring row `row`, column `column`.
using PairPattern = uint8_t (*)(int row, int column);

// Every value a pair can take, in a different order on each row, so that a
// wrong row, column or wrap shows.
uint8_t varied_pair(int row, int column);

// Fills the allocated ring from ring_start on; view_origin is left alone.
void fill_ring(PairPattern pattern);
// The test chart, two received lines to a pair, its grays as levels 0 white .. 15 black.
void fill_ring_from_chart();
std::vector<uint8_t> ring_contents();

// The byte `offset` places after `from`, counted round the ring as a scan goes.
uint8_t ring_byte_after(const uint8_t* from, long offset);

// The colour numbers the full view from view_origin must show, row-major.
std::vector<uint8_t> expected_full_view();
// The colour numbers the zoom of the zone at corner (x0, y0) must show.
std::vector<uint8_t> expected_zoom(int x0, int y0);

// `under` with the zoom frame at corner (x, y): a white outline three pixels
// wide round the 320 x 240 zone, with a black line along its middle.
std::vector<uint8_t> with_frame(const std::vector<uint8_t>& under, int x, int y);
// `under` with the cross-hair at (x, y): white arms 17 pixels long and three
// wide, black ones 15 long.
std::vector<uint8_t> with_cross(const std::vector<uint8_t>& under, int x, int y);

// The screen's colour numbers, row-major, and back.
std::vector<uint8_t> screen_contents();
void show_screen(const std::vector<uint8_t>& colours);
// Equal screens, or how many pixels differ and where the first one is.
testing::AssertionResult same_screen(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& wanted);

// A picture file of the pattern: the signature and the pairs in ring order.
std::vector<uint8_t> fax_file_of(PairPattern pattern);
