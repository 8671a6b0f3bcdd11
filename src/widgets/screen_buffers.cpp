/*
 * Allocates and frees the seven blocks for saved screen areas, which other code reaches through
 * the global pointers. take_screen_buffers frees nothing on failure, but release_screen_buffers
 * works after a partial grant because free accepts null. It also clears the pointers, so a second
 * release does no harm.
 */
#include "widgets/screen_buffers.hpp"

#include <cstdlib>

#include "platform/pc/graphics.hpp"

void* menu_save_buffer;
void* confirm_block;
void* cross_block;
void* frame_strips[FRAME_STRIP_COUNT];

namespace {

struct BlockSize {
    int right;
    int bottom;
};

constexpr BlockSize FRAME_STRIP_SIZES[FRAME_STRIP_COUNT] = {
    {319, 3}, {3, 239}, {319, 3}, {3, 239}};

void* take_block(int right, int bottom) { return std::malloc(imagesize(0, 0, right, bottom)); }

}  // namespace

bool take_screen_buffers() {
    menu_save_buffer = take_block(320, 240);
    // The corners are inclusive, so this is 317 x 18 pixels; it must match the box that confirm
    // saves.
    confirm_block = take_block(478 - 162, 242 - 225);
    cross_block = take_block(16, 16);
    bool all_granted = menu_save_buffer != nullptr && confirm_block != nullptr && cross_block != nullptr;
    for (int i = 0; i < FRAME_STRIP_COUNT; ++i) {
        frame_strips[i] = take_block(FRAME_STRIP_SIZES[i].right, FRAME_STRIP_SIZES[i].bottom);
        all_granted = all_granted && frame_strips[i] != nullptr;
    }
    return all_granted;
}

void release_screen_buffers() {
    for (int i = FRAME_STRIP_COUNT - 1; i >= 0; --i) {
        std::free(frame_strips[i]);
        frame_strips[i] = nullptr;
    }
    std::free(cross_block);
    std::free(confirm_block);
    std::free(menu_save_buffer);
    cross_block = nullptr;
    confirm_block = nullptr;
    menu_save_buffer = nullptr;
}
