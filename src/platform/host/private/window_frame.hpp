#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// What a window shows of the frame: the bands that changed since it last
// showed them, and rows widened to the window's whole scale.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/pc/frame.hpp"

// Frame rows [top, top + rows) between columns [left, left + columns).
struct Band {
    int top;
    int rows;
    int left;
    int columns;
    bool operator==(const Band&) const = default;
};

// The gray level 0..63 that each colour number shows through the palette.
using ColourGrays = std::array<uint8_t, 16>;
ColourGrays colour_grays(const Frame& f);

// A copy of the frame as last shown. Comparing rows against it finds what
// the writers changed without their telling.
class ShownFrame {
public:
    // Where `now` differs from what was shown, and `now` taken as shown: a
    // band for each run of changed rows, as wide as their changes reach; the
    // whole screen after forget(), or when the palette shows another gray
    // for any colour.
    const std::vector<Band>& take_changes(const Frame& now);
    // The next take reports every row: the window lost what it showed.
    void forget() { known_ = false; }

private:
    std::unique_ptr<uint8_t[][SCREEN_WIDTH]> rows_ =
        std::make_unique<uint8_t[][SCREEN_WIDTH]>(SCREEN_HEIGHT);
    ColourGrays grays_{};
    bool known_ = false;
    std::vector<Band> changes_;
};

// The window's pixel value for each colour number.
using ColourPixels = std::array<uint32_t, 16>;

// Frame pixels as pixels.size() * scale window pixels: each colour number
// becomes its value in `colour_pixels`, `scale` times over.
void scale_row(std::span<const uint8_t> pixels, const ColourPixels& colour_pixels, int scale,
               uint32_t* out);
