/*
 * Reads an 8-bit gray PNG through libpng's simplified API, giving an empty vector and zero sizes
 * on failure or another format.
 */
#include "support/png_read.hpp"

#include <png.h>

std::vector<uint8_t> read_gray_png(const std::string& path, int& w, int& h) {
    w = 0;
    h = 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    if (image.format != PNG_FORMAT_GRAY) {
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    // Set only after the pixels are read, so a failed read leaves both at zero.
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return pixels;
}
