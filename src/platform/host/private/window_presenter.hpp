#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// What the window shows: the bands of the frame that changed, widened to the
// window's scale and drawn straight on its own framebuffer, and only those
// sent to the display.
#include <SDL.h>

#include <vector>

#include "platform/host/private/window_frame.hpp"

class WindowPresenter {
public:
    // The window to draw in, `scale` window pixels to a frame pixel; drawn whole first.
    void attach(SDL_Window* window, int scale);
    void detach();
    // The window lost what it showed (uncovered, resized): the next present draws it whole.
    void invalidate() { must_present_ = true; }
    bool invalidated() const { return must_present_; }
    void present();

private:
    // Where a band of the frame lies in the window, cut to the surface.
    SDL_Rect window_rect(const Band& band, const SDL_Surface& surface) const;
    void draw_row(SDL_Surface& surface, int y, const Band& band, const SDL_Rect& rect,
                  const ColourPixels& colour_pixels);

    SDL_Window* window_ = nullptr;
    int scale_ = 1;
    SDL_Surface* surface_ = nullptr;  // the one the frame was last drawn on
    ShownFrame shown_;
    std::vector<uint32_t> row_pixels_;  // one row at the window's scale
    std::vector<SDL_Rect> rects_;       // what the last present sent
    bool must_present_ = true;
};
