#pragma once
// A fixture that runs the whole program headless on a fresh drive, with its
// snaps and tone log kept in that drive's directory.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.hpp"
#include "support/screen_check.hpp"
#include "support/temp_drive.hpp"

class ProgramTest : public ::testing::Test {
protected:
    RunResult run(const std::string& script, std::vector<std::string> args = {}) {
        args.push_back("--tone-log");
        args.push_back(path("tones.log"));
        return run_zelkora(args, script, drive.dir().string());
    }
    std::string path(const std::string& name) const { return (drive.dir() / name).string(); }
    std::string snap(const std::string& name) const { return "snap " + path(name) + "\n"; }
    Screen screen(const std::string& name) const { return load_screen(path(name)); }
    std::vector<std::string> tones() const {
        std::ifstream in(path("tones.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The tone log of n chirps.
    static std::vector<std::string> chirps(int n) {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            lines.insert(lines.end(), {"1200 40", "1250 35", "1350 30", "1500 25"});
        }
        return lines;
    }
    TempDrive drive;
};
