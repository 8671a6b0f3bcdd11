#include "decode/decode_command.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/state.hpp"
#include "decode/batch_progress.hpp"
#include "decode/decode_batch.hpp"
#include "decode/decode_options.hpp"
#include "decode/decode_session.hpp"
#include "decode/station_setup.hpp"
#include "files/config_file.hpp"
#include "platform/host/png_gray_file.hpp"
#include "platform/pc/dos_drive.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/unpaced_reading.hpp"

namespace decode {

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_DECODED = 0;
// Stands both for a source without a chart and for a chart that could not be written. A batch
// returns its count of failed recordings instead, so there 1 means one failure.
constexpr int EXIT_NO_CHART = 1;
constexpr int EXIT_USAGE = 2;

// The output's directory is made if need be, and must take files, before hours of listening are spent on it.
std::string output_fault(const DecodeOptions& options) {
    std::error_code ignored;
    if (!options.out_dir.empty() && fs::exists(options.out_dir, ignored) && !fs::is_directory(options.out_dir, ignored)) {
        return "cannot write to " + options.out_dir + ": it is not a directory";
    }
    // exists follows links, so a link whose target is gone counts as absent and passes the test
    // above; symlink_status looks at the link itself.
    if (!options.out_dir.empty() && fs::is_symlink(fs::symlink_status(options.out_dir, ignored)) &&
        !fs::exists(options.out_dir, ignored)) {
        return "cannot make the directory " + options.out_dir + ": it is a symbolic link to " +
               fs::read_symlink(options.out_dir, ignored).string() + ", which is not there";
    }
    // create_directories also gives false for a directory that is already there, so is_directory
    // is asked first.
    if (std::error_code failed; !options.out_dir.empty() && !fs::is_directory(options.out_dir, ignored) &&
                                !fs::create_directories(options.out_dir, failed)) {
        return "cannot make the directory " + options.out_dir + ": " + failed.message();
    }
    if (!options.out_file.empty()) {
        // A bare name such as chart.png has an empty parent and lies in the current directory.
        // Unlike the directory of --out-dir, a missing parent is refused, not made.
        const fs::path parent = fs::path(options.out_file).parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ignored)) {
            return "cannot write " + options.out_file + ": no such directory";
        }
        if (fs::exists(options.out_file, ignored) && !fs::is_regular_file(options.out_file, ignored)) {
            return "cannot write " + options.out_file + ": it is not a plain file";
        }
    }
    if (std::string reason; !options.setup_file.empty() && !can_write_file(options.setup_file, reason)) {
        return "cannot write " + options.setup_file + ": " + reason;
    }
    const std::string directory = options.out_dir.empty() ? "." : options.out_dir;
    // Without -o the charts' names are not known yet, so chart.png stands in for them in the
    // probe.
    const std::string probe = options.out_file.empty() ? (fs::path(directory) / "chart.png").string() : options.out_file;
    std::string reason;
    if (!can_write_file(probe, reason)) {
        return options.out_file.empty() ? "cannot write to " + directory + ": " + reason
                                        : "cannot write " + options.out_file + ": " + reason;
    }
    return {};
}

constexpr const char* STANDARD_INPUT_FILE = "/proc/self/fd/0";

bool reads_standard_input(const std::string& source) { return source == "file:-" || source.starts_with("stdin"); }

// Compared as files where they are there; a name not made yet is the same
// file as another that leads to the same place.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code absent;
    if (fs::equivalent(a, b, absent)) {
        return true;
    }
    std::error_code unknown;
    // weakly_canonical resolves the part of a path that exists and tidies the rest: where /tmp/x
    // is a plain directory, /tmp/x/../new.png becomes /tmp/new.png.
    const fs::path place = fs::weakly_canonical(a, unknown);
    // The error code is tested twice because the second call overwrites it; a failure on either
    // side counts as not the same file.
    return !unknown && place == fs::weakly_canonical(b, unknown) && !unknown;
}

// A file the run reads: what it is to the run, how it is told, where it is.
struct FileRead {
    std::string what;
    std::string shown;
    std::string file;
};

// Empty, or which output is a file the run reads (compared as files, so that
// links and other spellings of a name are caught): nothing may write over a
// recording, standard input read as one, the drive's zelkora.cfg, or the other output.
std::string same_file_fault(const DecodeOptions& options, const std::vector<std::string>& recordings) {
    std::vector<FileRead> read;
    for (const std::string& recording : recordings) {
        read.push_back({"the recording", recording, recording});
    }
    // Whatever file standard input is, /dev/stdin and its other names lead to it.
    if (std::any_of(options.sources.begin(), options.sources.end(), reads_standard_input)) {
        read.push_back({"the standard input", "being read", STANDARD_INPUT_FILE});
    }
    std::error_code no_directory;
    const fs::path drive = options.drive_dir.empty() ? fs::current_path(no_directory) : fs::path(options.drive_dir);
    const std::string config = (drive / CONFIG_FILE_NAME).string();
    read.push_back({"the gray table", config, config});
    const std::pair<const char*, const std::string&> written[] = {{"-o", options.out_file},
                                                                   {"--write-setup", options.setup_file}};
    for (const auto& [option, output] : written) {
        for (const FileRead& input : read) {
            if (!output.empty() && same_file(output, input.file)) {
                return std::string(option) + " " + output + " is " + input.what + " " + input.shown +
                       ": name another file";
            }
        }
        read.push_back({std::string("the file of ") + option, output, output});
    }
    return {};
}

// The gray table of zelkora.cfg when there is one, else the default.
std::string load_gray_table(DecodeOptions& options) {
    std::string error;
    // The drive is set first, since read_gray_table is told no directory.
    if (!options.drive_dir.empty() && !set_dos_drive(options.drive_dir, error)) {
        return error;
    }
    options.gray_table = read_gray_table();
    return {};
}

// The schedule of --schedule, whole, before any listening is spent on it.
std::string load_schedule(DecodeOptions& options) {
    if (options.schedule_file.empty()) {
        return {};
    }
    std::ifstream in(options.schedule_file, std::ios::binary);
    std::error_code unknown;
    if (!in || fs::is_directory(options.schedule_file, unknown)) {
        return "cannot read the schedule " + options.schedule_file + ": " +
               (fs::exists(options.schedule_file, unknown) ? "it is not a readable file" : "no such file");
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::variant<Schedule, ScheduleError> read = parse_schedule(text);
    if (const ScheduleError* error = std::get_if<ScheduleError>(&read)) {
        return "the schedule " + options.schedule_file + ", " + schedule_error_text(*error);
    }
    options.schedule = std::move(std::get<Schedule>(read));
    return {};
}

// Sources that are not recordings, such as udp or the sound card, are left out, so the list may be
// empty.
std::vector<std::string> read_recordings(const DecodeOptions& options) {
    std::vector<std::string> recordings;
    for (const std::string& source : options.sources) {
        if (std::optional<std::string> path = recording_path(source)) {
            recordings.push_back(std::move(*path));
        }
    }
    return recordings;
}

int refuse(const std::string& fault) {
    std::fprintf(stderr, "zelkora decode: %s\n", fault.c_str());
    return EXIT_USAGE;
}

}  // namespace

bool is_decode_command(int argc, char** argv) { return argc >= 2 && std::string_view(argv[1]) == "decode"; }

int decode_main(int argc, char** argv) {
    DecodeOptions options;
    if (const std::string fault = parse_decode_line(argc, argv, options); !fault.empty()) {
        return refuse(fault + " (zelkora decode --help shows the options)");
    }
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return EXIT_DECODED;
    }
    if (!options.setup_file.empty()) {
        options.setup_file = setup_destination(options.setup_file, options.drive_dir);
    }
    std::string error;
    const std::vector<std::string> recordings =
        is_batch(options) ? batch_recordings(options, error) : read_recordings(options);
    if (!error.empty()) {
        return refuse(error);
    }
    if (std::string fault = same_file_fault(options, recordings); !fault.empty()) {
        return refuse(fault);
    }
    if (std::string fault = output_fault(options); !fault.empty()) {
        return refuse(fault);
    }
    if (std::string fault = load_gray_table(options); !fault.empty()) {
        return refuse(fault);
    }
    if (std::string fault = load_schedule(options); !fault.empty()) {
        return refuse(fault);
    }
    if (is_batch(options)) {
        end_reading_on_interrupt();
        return decode_batch(options, recordings);
    }
    // From here an interrupt ends the reading, even while a stream's first bytes are awaited.
    end_reading_on_interrupt();
    const std::unique_ptr<SignalSource> source = open_signal_source(
        options.sources.front(), error, [] { return unsigned{com_port}; }, Detector::decoder, options.layout);
    if (!source) {
        return refuse(error);
    }
    const SessionOutcome outcome = decode_source(options, *source);
    const std::optional<StreamLook> look = source->stream_look();
    if (look && look->datagrams_lost > 0) {
        std::fprintf(stderr, "zelkora decode: %s\n", datagrams_lost_text(look->datagrams_lost).c_str());
    }
    if (outcome.failed) {
        return EXIT_NO_CHART;
    }
    if (outcome.charts == 0) {
        const std::string seen = look ? ": " + stream_look_text(*look, options.layout) : "";
        std::fprintf(stderr, "%s%s\n", no_fax_saying(options.sources.front()).c_str(), seen.c_str());
        return EXIT_NO_CHART;
    }
    return EXIT_DECODED;
}

}  // namespace decode
