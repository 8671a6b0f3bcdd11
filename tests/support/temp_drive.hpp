/*
 * Makes a new directory under /tmp, points the DOS drive at it and deletes it with its contents
 * when the object is destroyed. The file helpers join a name to that directory and use host
 * streams directly, without passing through the DOS drive.
 */
#pragma once
// A fresh host directory as drive C: for one test, removed afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/dos_drive.hpp"

// The names in a host directory, in order.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so comparisons with a fixed list need the sort.
    std::sort(names.begin(), names.end());
    return names;
}

class TempDrive {
public:
    TempDrive() {
        // mkdtemp writes the chosen name over the Xs, so this must be a writable array.
        char pattern[] = "/tmp/zelkora-drive-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::string error;
        EXPECT_TRUE(set_dos_drive(dir_.string(), error)) << error;
    }
    ~TempDrive() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // A copy's destructor would remove the directory while the other object still uses it.
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

private:
    std::filesystem::path dir_;
};
