/*
 * Turns what the decoder measured into a setup file for the interactive receiver. Tone edges
 * become gray edges held within the receiver's range, are joined with the slant and speed, and are
 * then encoded and written in one atomic step. The check of the file name stands apart, so a
 * caller can refuse a bad name before there is anything to write.
 */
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

std::string setup_name_fault(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The extension is compared in capitals, so plot.dat passes, while a bare .DAT counts as a
    // stem without an extension and is refused.
    if (extension != ".DAT" || std::filesystem::path(path).stem().empty()) {
        return "--write-setup needs a file NAME.DAT, the kind the receiver's U lists, not '" + path + "'";
    }
    return {};
}

}  // namespace decode
