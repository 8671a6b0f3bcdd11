/*
 * Draws the changed parts of the frame on the SDL window's surface and has SDL show just those
 * rectangles. present takes the bands from the shown frame, clips each to the surface, draws it
 * row by row through one shared row buffer, then updates the window. It needs attach first and
 * does nothing after detach. A new surface or a pending full redraw starts from black.
 */
#include "platform/host/private/window_presenter.hpp"

#include <algorithm>
#include <cstring>

#include "platform/pc/frame.hpp"

namespace {

constexpr uint32_t ARGB_OPAQUE = 0xFF000000u;
// Multiplying copies the level into red, green and blue: 0x80 becomes 0x808080, and 0xFF808080
// with the opaque alpha.
constexpr uint32_t ARGB_GRAY_STEP = 0x010101u;

// Rows go to a 32-bit surface as they are, to any other through a conversion
// from ARGB8888.
bool takes_rows_directly(const SDL_Surface& surface) {
    return surface.format->BytesPerPixel == sizeof(uint32_t);
}

// The surface's pixel value of each colour number under the frame's palette.
ColourPixels colour_pixels_for(const SDL_Surface& surface, const Frame& screen) {
    // The values must suit the path draw_row takes: the surface's own format for a direct copy,
    // ARGB8888 for a conversion.
    const ColourGrays grays = colour_grays(screen);
    ColourPixels pixels;
    for (std::size_t colour = 0; colour < pixels.size(); ++colour) {
        const uint8_t level = gray_to_8bit(grays[colour]);
        pixels[colour] = takes_rows_directly(surface)
                             ? SDL_MapRGB(surface.format, level, level, level)
                             : ARGB_OPAQUE | level * ARGB_GRAY_STEP;
    }
    return pixels;
}

}  // namespace

void WindowPresenter::attach(SDL_Window* window, int scale) {
    window_ = window;
    scale_ = scale;
    // One widened row is enough, since each frame row is copied out before the next is widened.
    row_pixels_.assign(static_cast<std::size_t>(SCREEN_WIDTH * scale_), 0);
    must_present_ = true;
}

void WindowPresenter::detach() {
    window_ = nullptr;
    surface_ = nullptr;
}

void WindowPresenter::present() {
    // Asked for on each call because SDL replaces the surface when the window changes size, which
    // leaves the old pointer invalid.
    SDL_Surface* surface = window_ == nullptr ? nullptr : SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    if (must_present_ || surface != surface_) {
        // A new or uncovered surface is drawn whole; what the frame leaves free is black.
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        // Without this, only the differences from the last frame would be drawn over the black.
        shown_.forget();
        surface_ = surface;
        must_present_ = false;
    }
    const std::vector<Band>& changes = shown_.take_changes(frame());
    if (changes.empty()) {
        return;
    }
    // A palette change makes take_changes report the whole frame, so no old pixel values stay on
    // screen.
    const ColourPixels colour_pixels = colour_pixels_for(*surface, frame());
    rects_.clear();
    // Some surfaces give access to their pixels only while locked; the lock ends before the window
    // is updated.
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (const Band& band : changes) {
        const SDL_Rect rect = window_rect(band, *surface);
        // A band wholly outside a small surface gets a width or height of zero or less.
        if (rect.w > 0 && rect.h > 0) {
            for (int y = band.top; y < band.top + band.rows; ++y) {
                draw_row(*surface, y, band, rect, colour_pixels);
            }
            rects_.push_back(rect);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!rects_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }
}

// At scale 3, a band at left 8, top 10 with 4 columns and 2 rows gives x 24, y 30, 12 by 6; on a
// surface 30 wide the width is cut to 6.
SDL_Rect WindowPresenter::window_rect(const Band& band, const SDL_Surface& surface) const {
    const int x = band.left * scale_;
    const int y = band.top * scale_;
    return {x, y, std::min(band.columns * scale_, surface.w - x), std::min(band.rows * scale_, surface.h - y)};
}

// The band's part of frame row y is widened once and copied to the row's
// `scale_` window rows, as far as the surface reaches.
void WindowPresenter::draw_row(SDL_Surface& surface, int y, const Band& band, const SDL_Rect& rect,
                          const ColourPixels& colour_pixels) {
    scale_row(std::span(frame().pixels[y] + band.left, static_cast<std::size_t>(band.columns)),
              colour_pixels, scale_, row_pixels_.data());
    const int end = std::min((y + 1) * scale_, rect.y + rect.h);
    for (int line = y * scale_; line < end; ++line) {
        // Lines are pitch bytes apart, which may be more than their pixels take.
        uint8_t* out = static_cast<uint8_t*>(surface.pixels) + line * surface.pitch +
                       rect.x * surface.format->BytesPerPixel;
        if (takes_rows_directly(surface)) {
            std::memcpy(out, row_pixels_.data(), static_cast<std::size_t>(rect.w) * sizeof(uint32_t));
        } else {
            SDL_ConvertPixels(rect.w, 1, SDL_PIXELFORMAT_ARGB8888, row_pixels_.data(),
                              rect.w * static_cast<int>(sizeof(uint32_t)), surface.format->format,
                              out, surface.pitch);
        }
    }
}
