/*
 * Finds which parts of a frame differ from the one last shown, and widens rows of colour numbers
 * into window pixels. ShownFrame keeps a copy of the pixels and grays; take_changes compares a new
 * frame with it, brings it up to date and returns the differences as bands, so a change is
 * reported once.
 */
#include "platform/host/private/window_frame.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

ColourGrays colour_grays(const Frame& f) {
    ColourGrays grays;
    for (std::size_t colour = 0; colour < grays.size(); ++colour) {
        grays[colour] = f.register_gray[f.colour_register_of[colour] % COLOUR_REGISTERS];
    }
    return grays;
}

namespace {

// Rows are compared a word at a time, then byte by byte inside the word that differs.
constexpr int WORD = sizeof(uint64_t);
// Steps of a word from either end then never read outside the row.
static_assert(SCREEN_WIDTH % WORD == 0);

// Copied through memcpy because the pixels need not be aligned for a 64-bit read.
bool words_differ(const uint8_t* a, const uint8_t* b) {
    uint64_t u;
    uint64_t v;
    std::memcpy(&u, a, WORD);
    std::memcpy(&v, b, WORD);
    return u != v;
}

// Columns [left, right) from the first to the last pixel that differ; the rows differ.
std::pair<int, int> changed_columns(const uint8_t* shown, const uint8_t* now) {
    // Only a difference stops these loops, so equal rows would run past the end. If columns 10 and
    // 21 differ, left steps to 8 and then 10, right stops at 24 and then 22, giving [10, 22).
    int left = 0;
    while (!words_differ(shown + left, now + left)) left += WORD;
    while (shown[left] == now[left]) ++left;
    int right = SCREEN_WIDTH;
    while (!words_differ(shown + right - WORD, now + right - WORD)) right -= WORD;
    while (shown[right - 1] == now[right - 1]) --right;
    return {left, right};
}

}  // namespace

const std::vector<Band>& ShownFrame::take_changes(const Frame& now) {
    changes_.clear();
    const ColourGrays grays = colour_grays(now);
    // A changed palette alters the picture even where the colour numbers stay equal, so the whole
    // frame is reported.
    if (!known_ || grays != grays_) {
        std::memcpy(rows_.get(), now.pixels, sizeof now.pixels);
        grays_ = grays;
        known_ = true;
        changes_.push_back({0, SCREEN_HEIGHT, 0, SCREEN_WIDTH});
        return changes_;
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (std::memcmp(rows_[y], now.pixels[y], SCREEN_WIDTH) == 0) {
            continue;
        }
        const auto [left, right] = changed_columns(rows_[y], now.pixels[y]);
        std::memcpy(rows_[y] + left, now.pixels[y] + left, static_cast<std::size_t>(right - left));
        Band* band = changes_.empty() ? nullptr : &changes_.back();
        // Only a band ending on the row just above can grow. Row 5 with [10, 20) and row 6 with
        // [15, 30) become one band of 2 rows, left 10, 20 columns.
        if (band == nullptr || band->top + band->rows != y) {
            changes_.push_back({y, 1, left, right - left});
            continue;
        }
        // Taken before left moves, since the old right edge is counted from the old left.
        const int band_right = std::max(band->left + band->columns, right);
        band->left = std::min(band->left, left);
        band->columns = band_right - band->left;
        ++band->rows;
    }
    return changes_;
}

// The caller provides room for pixels.size() * scale values at out.
void scale_row(std::span<const uint8_t> pixels, const ColourPixels& colour_pixels, int scale,
               uint32_t* out) {
    if (scale == 1) {
        for (const uint8_t colour : pixels) *out++ = colour_pixels[colour & 0x0F];
        return;
    }
    for (const uint8_t colour : pixels) {
        out = std::fill_n(out, scale, colour_pixels[colour & 0x0F]);
    }
}
