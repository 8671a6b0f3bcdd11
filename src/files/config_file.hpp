#pragma once
// "zelkora.cfg" in the working directory: port, interrupt line, gray table,
// image adjust (high byte first) and the name of the current setup.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/state.hpp"

constexpr const char CONFIG_FILE_NAME[] = "zelkora.cfg";

// What a configuration file holds. A field is there only when the file holds
// it whole and in range; a gray table is taken only as a whole.
struct Config {
    std::optional<uint8_t> com_port;
    std::optional<uint8_t> irq_swap;
    std::optional<std::array<uint8_t, GRAY_LEVELS>> gray_table;
    std::optional<int16_t> image_adjust;
    char setup_name[NAME_SIZE];  // "none" unless the file names a setup
};

Config decode_config(std::span<const uint8_t> bytes);

// Takes the file's values and loads the setup it names (five chirps); a setup
// that cannot be loaded is dropped without a word.
void read_config();
// The gray table that zelkora.cfg holds, or the default one; nothing else is
// taken from the file and nothing is changed.
std::array<uint8_t, GRAY_LEVELS> read_gray_table();
// False when the file could not be written whole (the old one is then as it
// was); dos_failure_reason tells why.
bool write_config();
