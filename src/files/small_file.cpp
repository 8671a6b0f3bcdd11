/*
 * Reads a file's leading bytes into the caller's buffer and picks zero-ended or space-ended words
 * out of such bytes. Neither function keeps state, and both are bounded by the spans they get.
 */
#include "files/small_file.hpp"

#include "platform/pc/dos.hpp"

namespace {

constexpr size_t MAX_WORD = TEXT_BUF_SIZE - 1;

// The C library's white space: space, tab, line feed, vertical tab, form feed
// and carriage return.
bool white_space(uint8_t byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

bool ends_word(uint8_t byte) { return byte == 0 || white_space(byte); }

}  // namespace

std::optional<size_t> read_small_file(const char* path, std::span<uint8_t> buffer) {
    DosFile* file = dos_open(path, "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    const size_t got = dos_read(buffer.data(), 1, buffer.size(), file);
    // Asked before the close, while the file is still open. A short count alone is no failure, as
    // small files end early.
    const bool failed = dos_error(file);
    dos_close(file);
    if (failed) {
        return std::nullopt;
    }
    return got;
}

size_t read_word(std::span<const uint8_t> bytes, size_t at, char (&word)[TEXT_BUF_SIZE]) {
    // A 0x00 is not skipped, so a leading one gives an empty word.
    while (at < bytes.size() && bytes[at] != 0 && white_space(bytes[at])) {
        ++at;
    }
    size_t length = 0;
    // For "none" and a 0x00 from position 0, four characters are copied and 4 is returned, the
    // position of the 0x00.
    while (at < bytes.size() && !ends_word(bytes[at]) && length < MAX_WORD) {
        word[length++] = static_cast<char>(bytes[at++]);
    }
    word[length] = '\0';
    return at;
}
