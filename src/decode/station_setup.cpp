#include "decode/station_setup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "core/fax_standard.hpp"
#include "platform/pc/atomic_file.hpp"

namespace decode {

SetupValues station_setup(const ToneEdges& edges, int16_t image_adjust, uint16_t speed_lpm) {
    const GrayMapping mapping = mapping_for_tones(edges);
    // The receiver takes only edges in its range, white the shorter period.
    const auto black = std::clamp<uint16_t>(mapping.black_edge, SHORTEST_PERIOD + 1, LONGEST_PERIOD);
    // Black was held at SHORTEST_PERIOD + 1 or above, so black - 1 is never below the lower bound
    // here and the clamp has a valid range. Equal edges come out one period apart.
    const auto white = std::clamp<uint16_t>(mapping.white_edge, SHORTEST_PERIOD, black - 1);
    return {image_adjust, black, white, speed_lpm, 0};
}

bool write_station_setup(const std::string& path, const SetupValues& setup, std::string& reason) {
    std::array<uint8_t, SETUP_FILE_MAX> bytes{};
    const size_t length = encode_setup(setup, bytes);
    return write_file_atomically(path, std::span<const uint8_t>(bytes.data(), length), reason);
}

namespace {

// What the receiver's loader lists and loads: an 8.3 name whose first part is
// one to eight letters or digits.
constexpr size_t LONGEST_SETUP_STEM = 8;

bool letter_or_digit(unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; }

}  // namespace

std::string setup_name_fault(const std::string& path) {
    const std::filesystem::path named(path);
    std::string extension = named.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string stem = named.stem().string();
    if (extension != ".DAT" || stem.empty() || stem.size() > LONGEST_SETUP_STEM ||
        !std::all_of(stem.begin(), stem.end(), letter_or_digit)) {
        return "--write-setup needs NAME.DAT with a NAME of 1 to 8 letters or digits, the only kind the receiver's "
               "U lists, not '" +
               path + "'";
    }
    return {};
}

std::string setup_destination(const std::string& path, const std::string& drive_dir) {
    const std::filesystem::path named(path);
    if (named.has_parent_path()) {
        return path;
    }
    std::error_code no_directory;
    const std::filesystem::path directory =
        drive_dir.empty() ? std::filesystem::current_path(no_directory) : std::filesystem::path(drive_dir);
    return (directory / named).string();
}

}  // namespace decode
