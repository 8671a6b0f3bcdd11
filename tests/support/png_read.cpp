#include "support/png_read.hpp"

#include "platform/host/png_snapshot.hpp"

std::vector<uint8_t> read_gray_png(const std::string& path, int& w, int& h) {
    std::vector<uint8_t> pixels;
    std::string error;
    w = 0;
    h = 0;
    if (!read_gray_png_file(path, pixels, w, h, error)) {
        return {};
    }
    return pixels;
}
