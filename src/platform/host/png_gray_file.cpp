#include "platform/host/png_gray_file.hpp"

#include <png.h>

bool encode_gray_png(std::span<const uint8_t> pixels, int width, int height, std::vector<uint8_t>& png,
                     std::string& error) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "no picture to write";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    // A chart compresses nearly as well at the fast setting, in a fraction of the time.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Room for the worst case, so that the picture is compressed once.
    png.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = png.size();
    const bool made = png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), width, nullptr) != 0;
    png.resize(made ? size : 0);
    if (!made) {
        error = image.message;
        png_image_free(&image);
    }
    return made;
}

bool write_gray_png(const std::string& path, std::span<const uint8_t> pixels, int width, int height,
                    std::string& error) {
    std::vector<uint8_t> png;
    std::string reason;
    if (!encode_gray_png(pixels, width, height, png, reason) || !write_file_atomically(path, png, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}
