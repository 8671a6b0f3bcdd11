#pragma once
// A picture of 8-bit grays as a PNG file, written whole or not at all through
// the atomic writer (whose can_write_file probes a place before a long run),
// with text chunks that say what it is.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/atomic_file.hpp"

// A text chunk: a keyword of 1 to 79 Latin-1 characters and its text. Text
// that is UTF-8 beyond ASCII goes in an international chunk, other text as it is.
struct PngText {
    std::string key;
    std::string value;
};

// The PNG file's bytes for height rows of width grays; false, with libpng's
// reason in error, when they cannot be made.
bool encode_gray_png(std::span<const uint8_t> pixels, int width, int height, std::vector<uint8_t>& png,
                     std::string& error);

// pixels holds height rows of width grays. False, with one line of reason in
// error, when the file cannot be written; an existing file is then left as it was.
bool write_gray_png(const std::string& path, std::span<const uint8_t> pixels, int width, int height,
                    std::string& error, std::span<const PngText> texts = {});

// A new file, never over one: the picture is written whole, then takes the
// first of path_at(0), path_at(1) ... (names in one directory) that is not
// taken, and path says which. A kill leaves no file of any of those names.
// path_at gives an empty name when there is none left to try. A name seen
// taken is passed over before the picture is written; texts_for gives the
// text chunks of the file under the name it is to take, and the picture is
// written again for another name if the one it was written for is taken meanwhile.
using PngTextsFor = std::function<std::vector<PngText>(const std::string& path)>;
bool write_new_gray_png(const std::function<std::string(int)>& path_at, std::span<const uint8_t> pixels, int width,
                        int height, std::string& path, std::string& error, const PngTextsFor& texts_for = {});

// A chart read back: its grays, whatever kind of PNG holds them.
struct GrayPicture {
    std::vector<uint8_t> grays;  // height rows of width
    int width = 0;
    int height = 0;
};

// False, with one line of reason in error, when the file is no PNG that can be read.
bool read_gray_picture(const std::string& path, GrayPicture& picture, std::string& error);

// The text chunks (tEXt, zTXt, iTXt) that come before a PNG's picture, keyword
// and text, in the file's order; empty when the file is no PNG or holds none.
std::vector<std::pair<std::string, std::string>> read_png_text(const std::string& path);
