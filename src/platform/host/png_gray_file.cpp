#include "platform/host/png_gray_file.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// The level the fast setting of libpng's simplified writer takes.
constexpr int FAST_COMPRESSION_LEVEL = 3;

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

struct PngFault {
    char message[256];
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* fault = static_cast<PngFault*>(png_get_error_ptr(png));
    std::snprintf(fault->message, sizeof fault->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// libpng's view of the texts, pointing into them.
std::vector<png_text> png_texts_of(std::span<const PngText> texts, std::vector<std::string>& held) {
    held.clear();
    held.reserve(texts.size() * 2);
    std::vector<png_text> chunks;
    for (const PngText& text : texts) {
        png_text chunk{};
        const bool international = !is_ascii(text.value) && is_utf8(text.value);
        chunk.compression = international ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        chunk.key = held.emplace_back(text.key).data();
        chunk.text = held.emplace_back(text.value).data();
        if (international) {
            chunk.itxt_length = text.value.size();
        } else {
            chunk.text_length = text.value.size();
        }
        chunks.push_back(chunk);
    }
    return chunks;
}

// libpng returns here by a long jump on an error: nothing in this frame has a destructor to pass over.
bool write_png_rows(png_structp png, png_infop info, FILE* stream, const uint8_t* pixels, png_uint_32 width,
                    png_uint_32 height, png_textp texts, int text_count) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, stream);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A chart compresses nearly as well unfiltered at a low level, in a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, FAST_COMPRESSION_LEVEL);
    if (text_count > 0) {
        png_set_text(png, info, texts, text_count);
    }
    png_write_info(png, info);
    for (png_uint_32 row = 0; row < height; ++row) {
        png_write_row(png, pixels + static_cast<size_t>(row) * width);
    }
    png_write_end(png, info);
    return true;
}

// The picture compressed row by row into the file as it comes, so that no
// second copy of it, compressed or not, is ever held.
bool write_png_into(AtomicFile& file, std::span<const uint8_t> pixels, int width, int height,
                    std::span<const PngText> texts, std::string& error) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "no picture to write";
        return false;
    }
    const cookie_io_functions_t calls{nullptr, write_to_file, nullptr, nullptr};
    FILE* stream = fopencookie(&file, "w", calls);
    if (stream == nullptr) {
        error = "cannot make a stream for the picture";
        return false;
    }
    PngFault fault{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, on_png_error, on_png_warning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    std::vector<std::string> held;
    std::vector<png_text> chunks = png_texts_of(texts, held);
    const bool made = info != nullptr &&
                      write_png_rows(png, info, stream, pixels.data(), static_cast<png_uint_32>(width),
                                     static_cast<png_uint_32>(height), chunks.data(), static_cast<int>(chunks.size()));
    png_destroy_write_struct(&png, &info);
    const bool flushed = std::fclose(stream) == 0;
    if (!made || !flushed || file.failed()) {
        // The file's reason ("No space left on device") before the library's.
        error = file.failed()  ? file.reason()
                : fault.message[0] != '\0' ? fault.message
                                            : "the picture could not be written";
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
                    std::string& error, std::span<const PngText> texts) {
    const auto cannot = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    AtomicFile file;
    if (!file.open(path)) {
        return cannot(file.reason());
    }
    std::string reason;
    if (!write_png_into(file, pixels, width, height, texts, reason)) {
        return cannot(reason);
    }
    return file.commit() || cannot(file.reason());
}

bool write_new_gray_png(const std::function<std::string(int)>& path_at, std::span<const uint8_t> pixels, int width,
                        int height, std::string& path, std::string& error, const PngTextsFor& texts_for) {
    const auto cannot = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    std::error_code unknown;
    for (int attempt = 0;; ++attempt) {
        path = path_at(attempt);
        if (path.empty()) {
            error = "no free name for " + path_at(0);
            return false;
        }
        if (std::filesystem::exists(std::filesystem::symlink_status(path, unknown))) {
            continue;
        }
        AtomicFile file;
        if (!file.open_new(path)) {
            return cannot(file.reason());
        }
        std::string reason;
        const std::vector<PngText> texts = texts_for ? texts_for(path) : std::vector<PngText>{};
        if (!write_png_into(file, pixels, width, height, texts, reason)) {
            return cannot(reason);
        }
        if (file.commit_new(std::filesystem::path(path).filename().string())) {
            return true;
        }
        if (!file.name_taken()) {
            return cannot(file.reason());
        }
    }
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
