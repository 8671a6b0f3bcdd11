#include "platform/host/png_gray_file.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// A picture of height rows of width grays, for libpng's simplified writer.
bool describe(std::span<const uint8_t> pixels, int width, int height, png_image& image, std::string& error) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "no picture to write";
        return false;
    }
    image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    // A chart compresses nearly as well at the fast setting, in a fraction of the time.
    image.flags = PNG_IMAGE_FLAG_FAST;
    return true;
}

// The stream libpng writes to hands its bytes on to the atomic file.
ssize_t write_to_file(void* cookie, const char* bytes, size_t size) {
    auto* file = static_cast<AtomicFile*>(cookie);
    return file->write({reinterpret_cast<const uint8_t*>(bytes), size}) ? static_cast<ssize_t>(size) : -1;
}

// The picture compressed row by row into the file as it comes, so that no
// second copy of it, compressed or not, is ever held.
bool write_png_into(AtomicFile& file, std::span<const uint8_t> pixels, png_image& image, int width,
                    std::string& error) {
    const cookie_io_functions_t calls{nullptr, write_to_file, nullptr, nullptr};
    FILE* stream = fopencookie(&file, "w", calls);
    if (stream == nullptr) {
        error = "cannot make a stream for the picture";
        return false;
    }
    const bool made = png_image_write_to_stdio(&image, stream, 0, pixels.data(), width, nullptr) != 0;
    const bool flushed = std::fclose(stream) == 0;
    if (!made || !flushed || file.failed()) {
        // The file's reason ("No space left on device") before the library's.
        error = file.failed() ? file.reason() : made ? "the picture could not be written" : image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

bool encode_gray_png(std::span<const uint8_t> pixels, int width, int height, std::vector<uint8_t>& png,
                     std::string& error) {
    png_image image{};
    if (!describe(pixels, width, height, image, error)) {
        return false;
    }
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
    const auto cannot = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    png_image image{};
    std::string reason;
    if (!describe(pixels, width, height, image, reason)) {
        return cannot(reason);
    }
    AtomicFile file;
    if (!file.open(path)) {
        return cannot(file.reason());
    }
    if (!write_png_into(file, pixels, image, width, reason)) {
        return cannot(reason);
    }
    return file.commit() || cannot(file.reason());
}

bool write_new_gray_png(const std::function<std::string(int)>& path_at, std::span<const uint8_t> pixels, int width,
                        int height, std::string& path, std::string& error) {
    path = path_at(0);
    const auto cannot = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    png_image image{};
    std::string reason;
    if (!describe(pixels, width, height, image, reason)) {
        return cannot(reason);
    }
    AtomicFile file;
    if (!file.open_new(path)) {
        return cannot(file.reason());
    }
    if (!write_png_into(file, pixels, image, width, reason)) {
        return cannot(reason);
    }
    for (int attempt = 1; !file.commit_new(std::filesystem::path(path).filename().string()); ++attempt) {
        if (!file.name_taken()) {
            return cannot(file.reason());
        }
        const std::string next = path_at(attempt);
        if (next.empty()) {
            error = "no free name for " + path_at(0);
            return false;
        }
        path = next;
    }
    return true;
}

bool read_gray_picture(const std::string& path, GrayPicture& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    picture.grays.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.grays.data(), 0, nullptr) == 0) {
        error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        picture = {};
        return false;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return true;
}

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// A damaged file ends the reading through longjmp, and neither it nor a warning is printed:
// standard error carries the decoder's report.
[[noreturn]] void give_up(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void no_warning(png_structp, png_const_charp) {}

// Only what png_read_info reads: the chunks before the picture, which is not decompressed.
void texts_into(png_structp png, png_infop info, FILE* file, std::vector<std::pair<std::string, std::string>>& texts) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        texts.emplace_back(text[i].key, std::string(text[i].text, text[i].itxt_length > 0 ? text[i].itxt_length
                                                                                         : text[i].text_length));
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> read_png_text(const std::string& path) {
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    std::vector<std::pair<std::string, std::string>> texts;
    png_byte signature[8];
    if (!file || std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        return texts;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, no_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return texts;
    }
    png_set_sig_bytes(png, sizeof signature);
    if (setjmp(png_jmpbuf(png)) != 0) {
        // A file cut or damaged before its picture; the texts are taken only once all are read.
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    texts_into(png, info, file.get(), texts);
    png_destroy_read_struct(&png, &info, nullptr);
    return texts;
}
