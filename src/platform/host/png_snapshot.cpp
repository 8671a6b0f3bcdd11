#include "platform/host/png_snapshot.hpp"

#include <png.h>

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

bool read_gray_png_file(const std::string& path, std::vector<uint8_t>& pixels, int& width,
                        int& height, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    if (image.format != PNG_FORMAT_GRAY) {
        error = path + " is not an 8-bit grayscale picture";
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> rows(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr)) {
        error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels = std::move(rows);
    return true;
}
