#pragma once
// A chart shrunk for the gallery: each pixel the mean of a square box of the
// chart's, so that the lettering's strokes and the isobars stay visible as grays.
#include "platform/host/png_gray_file.hpp"

namespace decode {

// The widest a thumbnail is; a narrower chart keeps its own size.
constexpr int THUMBNAIL_WIDTH_MAX = 240;

// The box's side that brings a chart `width` wide to at most `most_width`.
int thumbnail_box(int width, int most_width);

// The chart with each box of box x box pixels made one; the boxes at the right
// and bottom edges take what is left.
GrayPicture box_thumbnail(const GrayPicture& chart, int box);

}  // namespace decode
