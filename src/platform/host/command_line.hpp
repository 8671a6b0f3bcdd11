#pragma once
// The host options of the command line; what remains goes to the program.
#include <string>
#include <vector>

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
    std::vector<std::string> program_args;  // argv[0] first
};

enum class CommandLine { run, help, version, error };

CommandLine parse_command_line(int argc, char** argv, HostOptions& options, std::string& error);
const char* usage_text();
// Empty, or which two options name one file: the tone log must not write over
// the script or the recording the program is about to read.
std::string files_named_twice(const HostOptions& options);
