#pragma once
// The decoder's command line: what `zelkora decode` is asked to do, read from
// a table of its options, and the help that the same table writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/gray_edges.hpp"
#include "platform/signal/signal_source.hpp"

namespace decode {

struct DecodeOptions {
    std::vector<std::string> sources;     // "file:PATH", "demo...", "stdin", "udp:...": a bare path as file:PATH
    uint16_t lpm = 120;
    std::optional<ToneEdges> edges;       // nullopt: auto
    std::optional<int16_t> adjust;        // nullopt: auto
    std::string out_file;
    std::string out_dir;
    int width = 1280;
    bool keep_going = false;
    std::optional<double> duration_seconds;
    std::string drive_dir;
    AudioLayout layout;                   // of raw audio on stdin or udp, and the channel to read
    bool help = false;
};

// argv[1] is "decode". Empty when the line is right, else what is wrong, in one line.
std::string parse_decode_line(int argc, char** argv, DecodeOptions& options);

// The decoder's part of `zelkora --help`, and all of `zelkora decode --help`.
std::string usage_text();

}  // namespace decode
