#pragma once
// A small file system of its own at a directory, for a disk that fills up or
// one that is read-only: mounting needs root, and a test without it skips.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class SmallFileSystem {
public:
    // `options` for mount(8), such as "size=512k" or "size=64k,ro".
    SmallFileSystem(const std::filesystem::path& dir, const std::string& options) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        mounted_ = std::system(("mount -t tmpfs -o " + options + " tmpfs " + dir_.string() + " 2>/dev/null").c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            std::system(("umount " + dir_.string()).c_str());
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    static constexpr const char* NOT_MOUNTED = "cannot mount a small file system here (needs root)";

    // Fills the file system with one file, FILLER, then gives `spare` bytes back.
    void fill_up(uintmax_t spare = 0) const {
        const std::filesystem::path filler = dir_ / "FILLER";
        {
            std::ofstream out(filler, std::ios::binary | std::ios::app);
            const std::vector<char> block(4096, 'x');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
            }
        }
        std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - spare);
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};
