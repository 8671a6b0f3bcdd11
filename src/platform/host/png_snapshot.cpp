/*
 * Converts a frame to 8-bit grays, row after row from the top left with no padding between rows,
 * which gives exactly the width times height bytes that the PNG encoder insists on.
 */
#include "platform/host/png_snapshot.hpp"

#include <cstdint>
#include <vector>

#include "platform/host/png_gray_file.hpp"

namespace {

std::vector<uint8_t> screen_as_shown(const Frame& screen) {
    std::vector<uint8_t> gray(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    std::size_t i = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            gray[i++] = gray_to_8bit(screen_gray(screen, x, y));
        }
    }
    return gray;
}

}  // namespace

bool write_screen_png(const Frame& screen, const std::string& path, std::string& error) {
    return write_gray_png(path, screen_as_shown(screen), SCREEN_WIDTH, SCREEN_HEIGHT, error);
}
