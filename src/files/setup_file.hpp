#pragma once
// Setup files, "*.DAT" in the working directory: one named set of the five
// reception settings, after the signature "Zelkora" and a 0x00, numbers high
// byte first, each body byte 0x0A stored as 0x0D 0x0A.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct SetupValues {
    int16_t image_adjust;
    uint16_t black_edge;
    uint16_t white_edge;
    uint16_t lpm;
    uint16_t page_wrap;
};

constexpr size_t SETUP_SIGNATURE_SIZE = 8;  // "Zelkora" and its 0x00
constexpr size_t SETUP_BODY_SIZE = 9;
constexpr size_t SETUP_FILE_MAX = SETUP_SIGNATURE_SIZE + 2 * SETUP_BODY_SIZE;

// The bytes of the setup file; returns how many.
size_t encode_setup(const SetupValues& setup, std::span<uint8_t, SETUP_FILE_MAX> bytes);
// The values a setup file holds, or nullopt when the bytes are not one.
std::optional<SetupValues> decode_setup(std::span<const uint8_t> bytes);

// 0 written, 1 the file cannot be created, 2 writing failed; on failure
// current_setup becomes "none". The name may be current_setup itself.
int write_setup(const char* name);

// With show_loader set, the setup loader screen and its picker; with 0, the
// file named in text_buf. 0 loaded (five chirps) or left with Esc, 1 failure
// and 2 no setup file, with the message in text_buf. Each value is taken only
// when it is in range; the others keep what they were.
int load_setup(int show_loader);
