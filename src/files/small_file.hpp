#pragma once
// What the setup and configuration readers share: a small file read whole,
// and the name word that both files store.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/state.hpp"

// Room for any setup or configuration file; a longer one can only be damaged,
// and what lies beyond this is never looked at.
constexpr size_t SMALL_FILE_MAX = 4096;

// The first bytes of the file at `path`, up to the buffer's size; nullopt when
// it cannot be opened or read.
std::optional<size_t> read_small_file(const char* path, std::span<uint8_t> buffer);

// A word: white space before it is skipped, and it ends at 0x00, white space,
// the end of the bytes or after TEXT_BUF_SIZE - 1 characters. Returns the
// position of the byte that ended it.
size_t read_word(std::span<const uint8_t> bytes, size_t at, char (&word)[TEXT_BUF_SIZE]);
