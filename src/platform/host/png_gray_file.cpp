#include "platform/host/png_gray_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string reason_of(int error_number) { return std::strerror(error_number); }

// Writes the picture into `file` and closes it; the reason in error when that failed.
bool write_and_close(std::FILE* file, std::span<const uint8_t> pixels, int width, int height, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    // A chart compresses nearly as well at the fast setting, in a fraction of the time.
    image.flags = PNG_IMAGE_FLAG_FAST;
    const bool written = png_image_write_to_stdio(&image, file, 0, pixels.data(), width, nullptr) != 0;
    if (!written) {
        error = image.message;
        png_image_free(&image);
    }
    const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && !(flushed && closed)) {
        error = reason_of(flushed ? errno : flush_errno);
    }
    return written && flushed && closed;
}

// A new file beside the target, private until it is renamed; -1 with errno set when none can be made.
int make_temporary_beside(const fs::path& target, std::string& temporary) {
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    return mkstemp(temporary.data());
}

}  // namespace

bool can_write_file(const std::string& path, std::string& reason) {
    std::string temporary;
    const int descriptor = make_temporary_beside(fs::path(path), temporary);
    if (descriptor < 0) {
        reason = reason_of(errno);
        return false;
    }
    close(descriptor);
    std::remove(temporary.c_str());
    return true;
}

bool write_gray_png(const std::string& path, std::span<const uint8_t> pixels, int width, int height,
                    std::string& error) {
    const fs::path target(path);
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "cannot write " + path + ": no picture to write";
        return false;
    }
    std::string temporary;
    const int descriptor = make_temporary_beside(target, temporary);
    if (descriptor < 0) {
        error = "cannot write " + path + ": " + reason_of(errno);
        return false;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + reason_of(errno);
        close(descriptor);
        std::remove(temporary.c_str());
        return false;
    }
    // mkstemp makes the file private; a picture is as readable as any new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, static_cast<mode_t>(0666 & ~mask));
    std::string reason;
    if (!write_and_close(file, pixels, width, height, reason)) {
        error = "cannot write " + path + ": " + reason;
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code renamed;
    fs::rename(temporary, target, renamed);
    if (renamed) {
        error = "cannot write " + path + ": " + renamed.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
