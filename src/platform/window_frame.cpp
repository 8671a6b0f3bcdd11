/*
 * Finds which rows of a frame differ from the copy last taken, and widens rows of colour numbers
 * into pixels. take_changes updates its copy as it compares, so a change is reported once.
 */
#include "platform/private/window_frame.hpp"

#include <algorithm>
#include <cstring>

ColourGrays colour_grays(const Frame& f) {
    ColourGrays grays;
    for (std::size_t colour = 0; colour < grays.size(); ++colour) {
        grays[colour] = f.register_gray[f.colour_register_of[colour] % COLOUR_REGISTERS];
    }
    return grays;
}

const std::vector<RowRun>& ShownFrame::take_changes(const Frame& now) {
    changes_.clear();
    const ColourGrays grays = colour_grays(now);
    // New grays change the picture while the pixels stay equal, so they count as a change of every
    // row.
    if (!known_ || grays != grays_) {
        std::memcpy(rows_.get(), now.pixels, sizeof now.pixels);
        grays_ = grays;
        known_ = true;
        changes_.push_back({0, SCREEN_HEIGHT});
        return changes_;
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (std::memcmp(rows_[y], now.pixels[y], SCREEN_WIDTH) == 0) {
            continue;
        }
        std::memcpy(rows_[y], now.pixels[y], SCREEN_WIDTH);
        // Adjacent rows join into one run: changes in rows 5, 6 and 9 give {5, 2} and {9, 1}.
        if (!changes_.empty() && changes_.back().first + changes_.back().count == y) {
            ++changes_.back().count;
        } else {
            changes_.push_back({y, 1});
        }
    }
    return changes_;
}

// Writes a single row of SCREEN_WIDTH * scale pixels, which `out` must have room for; repeating it
// downwards is left to the caller.
void scale_row(std::span<const uint8_t, SCREEN_WIDTH> row, const ColourPixels& colour_pixels,
               int scale, uint32_t* out) {
    if (scale == 1) {
        for (const uint8_t colour : row) *out++ = colour_pixels[colour & 0x0F];
        return;
    }
    for (const uint8_t colour : row) {
        out = std::fill_n(out, scale, colour_pixels[colour & 0x0F]);
    }
}
