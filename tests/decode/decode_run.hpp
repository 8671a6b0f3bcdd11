#pragma once
// `zelkora decode` run as a user runs it, in a drive of its own, and what it left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

inline int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The names in a directory, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class DecodeRun : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (drive.dir() / name).string(); }
    // `zelkora decode ARGS --drive DRIVE`, with `always` after the arguments.
    RunResult decode(std::vector<std::string> args, const std::vector<std::string>& always = {}) const {
        args.insert(args.begin(), "decode");
        args.insert(args.end(), always.begin(), always.end());
        args.insert(args.end(), {"--drive", drive.dir().string()});
        return run_program(args, "");
    }
    TempDrive drive;
};
