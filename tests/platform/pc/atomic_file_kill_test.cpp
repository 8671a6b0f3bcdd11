// The writer killed at any moment, over and over: a plain or symlinked file
// holds one whole content, and the next write leaves no temporary behind.
#include "platform/pc/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::steady_clock;

constexpr size_t CONTENT_BYTES = 1 << 21;
constexpr int KILLS_EACH = 40;

// Content number `n`: its number in its first byte, and in all the rest.
std::vector<uint8_t> content(int n) { return std::vector<uint8_t>(CONTENT_BYTES, static_cast<uint8_t>(n)); }

bool whole(const std::string& text) {
    return text.size() == CONTENT_BYTES && text.find_first_not_of(text.front()) == std::string::npos;
}

std::vector<std::string> temporaries_in(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".zelkora-")) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// Writes new contents to path for ever in a process of its own, killed after delay.
void write_until_killed(const fs::path& path, microseconds delay, int first) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int n = first;; ++n) {
            std::string reason;
            write_file_atomically(path, content(n % 250 + 1), reason);
        }
    }
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

struct KillCase {
    const char* name;
    const char* written;            // the name the writer is given
    const char* file;               // where the content ends up
    bool torn_allowed;              // a hard-linked file is rewritten in place
};

class AtomicFileKilled : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override {
        fs::create_directory(at("real"));
        std::string reason;
        ASSERT_TRUE(write_file_atomically(at("plain.dat"), content(1), reason)) << reason;
        ASSERT_TRUE(write_file_atomically(at("real/target.dat"), content(1), reason)) << reason;
        fs::create_symlink("real/target.dat", at("link.dat"));
        ASSERT_TRUE(write_file_atomically(at("hard.dat"), content(1), reason)) << reason;
        fs::create_hard_link(at("hard.dat"), at("real/other-name.dat"));
    }
    std::string at(const std::string& name) const { return (drive.dir() / name).string(); }
    TempDrive drive;
};

TEST_P(AtomicFileKilled, HoldsOneWholeContentAndTheNextWriteLeavesNoTemporary) {
    const KillCase& c = GetParam();
    std::string reason;
    const auto began = steady_clock::now();
    ASSERT_TRUE(write_file_atomically(at(c.written), content(2), reason)) << reason;
    const auto one_write = std::chrono::duration_cast<microseconds>(steady_clock::now() - began);
    std::mt19937 moments(static_cast<uint32_t>(std::hash<std::string>{}(c.name)));
    std::uniform_int_distribution<long> moment(0, 3 * one_write.count());
    int torn = 0;
    for (int kill = 0; kill < KILLS_EACH; ++kill) {
        write_until_killed(at(c.written), microseconds(moment(moments)), kill);
        const bool was_whole = whole(contents(at(c.file)));
        torn += was_whole ? 0 : 1;
        EXPECT_TRUE(was_whole || c.torn_allowed) << "torn after kill " << kill;
        ASSERT_TRUE(write_file_atomically(at(c.written), content(kill % 250 + 1), reason)) << reason;
        EXPECT_TRUE(whole(contents(at(c.file))));
        EXPECT_EQ(temporaries_in(drive.dir()), std::vector<std::string>{}) << "after kill " << kill;
        EXPECT_EQ(temporaries_in(at("real")), std::vector<std::string>{}) << "after kill " << kill;
    }
    if (c.torn_allowed) {
        EXPECT_EQ(fs::hard_link_count(at(c.file)), 2u);
        std::printf("%s: torn in %d of %d kills\n", c.name, torn, KILLS_EACH);
    }
}

INSTANTIATE_TEST_SUITE_P(EachKindOfTarget, AtomicFileKilled,
                         ::testing::Values(KillCase{"plain", "plain.dat", "plain.dat", false},
                                           KillCase{"symlinked", "link.dat", "real/target.dat", false},
                                           KillCase{"hard_linked", "hard.dat", "hard.dat", true}),
                         [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

}  // namespace
