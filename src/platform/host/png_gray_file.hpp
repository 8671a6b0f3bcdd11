#pragma once
// A picture of 8-bit grays as a PNG file, written whole or not at all: it goes
// to a temporary file beside the target and takes the target's name only once
// complete, so a failed write leaves nothing partial under that name.
#include <cstdint>
#include <span>
#include <string>

// Whether a file can be written where `path` names one, tried with a
// temporary file that is removed at once; the reason (only) in reason when not.
bool can_write_file(const std::string& path, std::string& reason);

// pixels holds height rows of width grays. False, with one line of reason in
// error, when the file cannot be written; an existing file is then left as it was.
bool write_gray_png(const std::string& path, std::span<const uint8_t> pixels, int width, int height,
                    std::string& error);
