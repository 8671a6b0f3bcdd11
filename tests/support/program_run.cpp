#include "support/program_run.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;

// A directory of its own for each run, so that runs in parallel never meet.
fs::path fresh_directory() {
    std::random_device random;
    for (;;) {
        const fs::path dir = fs::temp_directory_path() / ("zelkora-run-" + std::to_string(random()));
        // False means the name is already taken, so another number is drawn; other failures throw.
        if (fs::create_directory(dir)) {
            return dir;
        }
    }
}

}  // namespace

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

RunResult run_zelkora(std::vector<std::string> args, const std::string& script_text,
                      const std::string& drive_dir) {
    const fs::path dir = fresh_directory();
    const fs::path script = dir / "script.txt";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before the program starts.
    std::ofstream(script, std::ios::binary) << script_text;
    args.insert(args.begin(), {"--headless", "--script", script.string(), "--drive", drive_dir});
    RunResult result = run_program(args, "");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}

RunResult run_program(const std::vector<std::string>& args, const std::string& environment) {
    return run_program_in_shell(args, {environment.empty() ? "" : "env " + environment, "</dev/null", ""});
}

RunResult run_program_in_shell(const std::vector<std::string>& args, const ShellPlace& place) {
    const fs::path dir = fresh_directory();
    std::string command = place.before + " " + shell_quoted(ZELKORA_BINARY);
    for (const std::string& arg : args) {
        command += " " + shell_quoted(arg);
    }
    // The shell reports the exit status in a file: no process headers needed.
    command += " >" + shell_quoted((dir / "out").string()) + " 2>" + shell_quoted((dir / "err").string()) + " " +
               place.input + "; echo $? >" + shell_quoted((dir / "status").string()) + "; " + place.after;
    RunResult result;
    // With -1 no shell was started, and exit_status keeps its initial -1.
    if (std::system(command.c_str()) == -1) {
        fs::remove_all(dir);
        return result;
    }
    result.out = contents(dir / "out");
    result.err = contents(dir / "err");
    const std::string status = contents(dir / "status");
    if (!status.empty()) {
        result.exit_status = std::stoi(status);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}
