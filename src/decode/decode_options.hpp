#pragma once
// The decoder's command line: what `zelkora decode` is asked to do, read from
// a table of its options, and the help that the same table writes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fax_standard.hpp"
#include "analysis/gray_edges.hpp"
#include "decode/broadcast_schedule.hpp"
#include "platform/signal/signal_source.hpp"

namespace decode {

struct DecodeOptions {
    std::vector<std::string> sources;     // "file:PATH" (a bare path given), "demo...", "stdin", "udp:...", "audio..."
    std::optional<uint16_t> lpm;          // nullopt: auto, found for each chart
    std::optional<ToneEdges> edges;       // nullopt: auto
    std::optional<int16_t> adjust;        // nullopt: auto
    std::string out_file;
    std::string out_dir;
    int width = 0;                        // 0: pi x the index of cooperation, from the start tone
    int grays = 256;                      // or the receiver's 16
    bool keep_going = false;
    std::optional<double> duration_seconds;
    std::string drive_dir;
    AudioLayout layout;                   // of raw audio on stdin or udp, and the channel to read
    bool help = false;
    std::string setup_file;               // --write-setup: empty for none
    unsigned jobs = 0;                    // recordings decoded at once in a batch; 0: one per processor
    bool progress = false;                // say how far the reading is, for the batch that runs this one
    std::vector<std::string> passed_on;   // the options as given, but for the batch's own
    std::array<uint8_t, GRAY_LEVELS> gray_table{};  // from the drive's zelkora.cfg, not the line
    bool first = false;                   // stop after the first chart
    std::string schedule_file;            // --schedule: empty for none
    Schedule schedule;                    // read from schedule_file, not the line
    std::optional<std::int64_t> start_utc_seconds;  // --start: when the source's signal began
    std::string name_template;            // --name: empty for the default names
    std::string frequency_khz;            // --frequency, as given: empty for none
    bool gallery = false;                 // index.html in the output directory, made again after each chart
    bool again = false;                   // a batch decodes even recordings whose charts are there already
};

// One chart and no more: --first, or -o that names one file.
bool stops_at_first(const DecodeOptions& options);

// More than one recording, or a directory of them.
bool is_batch(const DecodeOptions& options);

// The file a source reads when it is a recording ("file:PATH"; standard input is none).
std::optional<std::string> recording_path(std::string_view source);

// argv[1] is "decode". Empty when the line is right, else what is wrong, in one line.
std::string parse_decode_line(int argc, char** argv, DecodeOptions& options);

// The decoder's part of `zelkora --help`, and all of `zelkora decode --help`.
std::string usage_text();

}  // namespace decode
