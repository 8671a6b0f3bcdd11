#pragma once
// A setup file for the interactive receiver from what the decoder found: the
// station's black and white edges and its slant, so that U loads both at once.
#include <string>

#include "analysis/gray_edges.hpp"
#include "files/setup_file.hpp"

namespace decode {

// The edges as periods the receiver can be set to; page wrapping off.
SetupValues station_setup(const ToneEdges& edges, int16_t image_adjust, uint16_t speed_lpm);

// Replaces the file whole or leaves it as it was; false with the reason.
bool write_station_setup(const std::string& path, const SetupValues& setup, std::string& reason);

// Empty when the name can be a setup that U lists (NAME.DAT, NAME of up to
// eight letters or digits), else what is wrong.
std::string setup_name_fault(const std::string& path);

// Where a setup named `path` is written: a bare name into the drive when one
// is given, else into the current directory, told in full either way; a name
// with a directory where it says.
std::string setup_destination(const std::string& path, const std::string& drive_dir);

}  // namespace decode
