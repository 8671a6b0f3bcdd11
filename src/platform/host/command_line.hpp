#pragma once
// The host options of the command line; what remains goes to the program.
#include <string>
#include <string_view>
#include <vector>

#include "platform/signal/signal_source.hpp"

struct HostOptions {
    std::string input;        // empty: the sound card, falling back to silence
    std::string drive_dir;    // empty: the directory the program was started in
    double speed = 1.0;       // replay speed of files and the demo; 0 = as fast as possible
    int scale = 0;            // 0: the largest whole factor that fits the display
    bool no_mouse = false;
    bool headless = false;
    bool mouse = false;       // headless only: offer a pointer to the program
    std::string script_path;
    std::string tone_log_path;
    AudioLayout layout;       // of raw audio on stdin or udp, and the channel to read
    std::vector<std::string> program_args;  // argv[0] first
};

// error: a wrong option, told with the usage; refused: told in one line.
enum class CommandLine { run, help, version, list_audio, error, refused };

CommandLine parse_command_line(int argc, char** argv, HostOptions& options, std::string& error);
const char* usage_text();
// Empty, or why `written`, a file that `what` ("--tone-log", "snap") would
// write, must not be: it is a file the program reads (the script, the
// recording), one the program keeps on its drive (zelkora.cfg, pictures,
// setups, exports: whether or not it is there yet, since the program may
// write it meanwhile) or, for a snap, the tone log. The drive must be set.
std::string file_in_use(const HostOptions& options, std::string_view what, const std::string& written);
