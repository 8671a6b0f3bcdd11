#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/state.hpp"
#include "decode/decode_command.hpp"
#include "decode/decode_options.hpp"
#include "platform/host/command_line.hpp"
#include "platform/pc/dos_drive.hpp"
#include "platform/host/host.hpp"
#include "platform/host/hosts.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "platform/host/tone_log.hpp"
#include "ui/startup.hpp"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NOT_WRITTEN = 1;  // a snap or the tone log could not be written
constexpr int EXIT_NO_DEVICE = 1;
constexpr const char* VERSION_LINE = "zelkora " ZELKORA_VERSION;
constexpr const char* NO_INPUT = "no input (no sound card; --input names another source)";

int refuse(const std::string& error) {
    std::fprintf(stderr, "zelkora: %s\n", error.c_str());
    return EXIT_USAGE;
}

// One line a device, each as --input takes it.
int list_audio() {
    std::vector<std::string> names;
    std::string error;
    if (!list_capture_devices(names, error)) {
        return refuse("cannot list the capture devices: " + error);
    }
    if (names.empty()) {
        std::fputs("zelkora: no capture device found\n", stderr);
        return EXIT_NO_DEVICE;
    }
    for (const std::string& name : names) {
        std::printf("audio:%s\n", name.c_str());
    }
    return 0;
}

// The receiver the program listens to; without --input the sound card, or
// silence when there is none.
bool open_source(const HostOptions& options, std::string& error) {
    std::unique_ptr<SignalSource> source;
    if (options.input.empty()) {
        std::string notice;
        source = open_default_source(notice);
        if (!notice.empty()) {
            std::fprintf(stderr, "zelkora: %s\n", notice.c_str());
        }
        set_input_name(notice.empty() ? "the sound card" : NO_INPUT);
    } else {
        source = open_signal_source(options.input, error, [] { return unsigned{com_port}; }, Detector::receiver,
                                    options.layout);
        if (!source) {
            return false;
        }
        set_input_name(options.input);
    }
    set_signal_source(std::move(source));
    // Headless time is virtual already: a page decodes as fast as it can.
    set_replay_speed(options.headless ? 1.0 : options.speed);
    return true;
}

// Everything a start needs is checked before anything is written, so that a
// refused start leaves every file as it was.
bool check_start(const HostOptions& options, std::string& error) {
    // Passing an error code keeps current_path from throwing; if it fails, set_dos_drive is given
    // an empty path.
    std::error_code no_directory;
    const std::string drive_dir = options.drive_dir.empty()
                                      ? std::filesystem::current_path(no_directory).string()
                                      : options.drive_dir;
    if (!set_dos_drive(drive_dir, error)) {
        return false;
    }
    if (options.tone_log_path.empty()) {
        return true;
    }
    // An empty answer means that no other option uses the file. The test for writing runs only
    // then, so the clash is reported first.
    error = file_in_use(options, "--tone-log", options.tone_log_path);
    return error.empty() && tone_log_writable(options.tone_log_path, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (decode::is_decode_command(argc, argv)) {
        return decode::decode_main(argc, argv);
    }
    HostOptions options;
    std::string error;
    switch (parse_command_line(argc, argv, options, error)) {
        case CommandLine::help:
            std::fputs(usage_text(), stdout);
            std::fputs(decode::usage_text().c_str(), stdout);
            return 0;
        case CommandLine::version:
            std::puts(VERSION_LINE);
            return 0;
        case CommandLine::list_audio:
            return list_audio();
        case CommandLine::error:
            std::fprintf(stderr, "zelkora: %s\n%s", error.c_str(), usage_text());
            return EXIT_USAGE;
        case CommandLine::refused:
            return refuse(error);
        case CommandLine::run:
            break;
    }

    if (!check_start(options, error)) {
        return refuse(error);
    }
    const std::unique_ptr<Host> active = make_host(options, error);
    if (!active) {
        // A script's own error line names the line; it stands alone.
        std::fprintf(stderr, "%s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!open_source(options, error)) {
        return refuse(error);
    }
    if (!options.tone_log_path.empty() && !open_tone_log(options.tone_log_path, error)) {
        return refuse(error);
    }
    set_host(active.get());
    if (input_name() == NO_INPUT) {
        host_status(NO_INPUT);
    }

    std::vector<char*> program_argv;
    for (std::string& arg : options.program_args) {
        program_argv.push_back(arg.data());
    }
    program_argv.push_back(nullptr);
    int status = zelkora_main(static_cast<int>(program_argv.size() - 1), program_argv.data());
    bool all_written = active->all_written();
    set_host(nullptr);
    if (!close_tone_log(error)) {
        std::fprintf(stderr, "zelkora: %s\n", error.c_str());
        all_written = false;
    }
    return status == 0 && !all_written ? EXIT_NOT_WRITTEN : status;
}
