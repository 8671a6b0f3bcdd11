#pragma once
// Runs the whole program headless, as a user would from a shell, for tests of
// what it shows, writes and says.
#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int exit_status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs zelkora --headless --script FILE --drive drive_dir, then `args`, with
// script_text as FILE. The program runs in the test's working directory, so
// give snapshots absolute paths.
RunResult run_zelkora(std::vector<std::string> args, const std::string& script_text,
                      const std::string& drive_dir);

// Runs zelkora with exactly `args`, under `environment` (words for env(1),
// such as "-u DISPLAY"), with no standard input.
RunResult run_program(const std::vector<std::string>& args, const std::string& environment);

// The program's place in a shell command line: what comes before it (a pipe
// into it, a wrapper such as timeout(1)), its standard input, and what runs
// once it has ended.
struct ShellPlace {
    std::string before;
    std::string input = "</dev/null";
    std::string after;
};
RunResult run_program_in_shell(const std::vector<std::string>& args, const ShellPlace& place);

// The text as one word of the shell.
std::string shell_quoted(const std::string& text);

// A file's bytes, as text; empty where it cannot be read.
std::string contents(const std::filesystem::path& path);
