// The one writer of every file the program makes: what a replaced file keeps,
// and what a failed write leaves.
#include "platform/pc/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/png_gray_file.hpp"
#include "support/program_run.hpp"
#include "support/png_read.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// lstat reports on a symlink itself and not on its target. If it fails, the status stays all zero,
// so a missing file shows up as mode 0.
struct stat status_of(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
}

// The mask can only be read by setting another, so it is put back at once. It belongs to the whole
// process: a file made between the two calls would get no mask at all.
mode_t umask_now() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Gives each test a temporary directory and the means to make and check files there. The helpers
// are public because the lambdas in the Replacement table call them from outside the class. A test
// must set `holds` before anything calls holds_new(), as calling an empty std::function throws.
class AtomicFileTest : public ::testing::Test {
public:
    fs::path at(const std::string& name) const { return drive.dir() / name; }
    void make(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
    bool holds_new(const std::string& name) const { return holds(at(name)); }
    std::function<bool(const fs::path&)> holds;  // what the writer of a test wrote is in the file

protected:
    TempDrive drive;
};

// One way of writing a file, paired with the check that its content arrived. Every Replacement
// case runs with each writer.
struct Writer {
    const char* name;
    std::function<bool(const std::string& path, std::string& reason)> write;
    std::function<bool(const fs::path&)> holds_new;
};

// How a file is there before it is written through `written`, and what must
// hold afterwards.
struct Replacement {
    const char* what;
    std::function<void(const AtomicFileTest&)> before;
    // Null stands for a name of the greatest length, which the loop builds.
    const char* written;  // the name the writer is given
    std::function<void(const AtomicFileTest&)> after;
};

TEST_F(AtomicFileTest, AReplacedFileKeepsWhatMakesItTheUsersFile) {
    const auto mode_of = [](const AtomicFileTest& t, const char* name) {
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so the
        // result compares with a plain chmod value.
        return status_of(t.at(name)).st_mode & 07777;
    };
    const Replacement cases[] = {
        {"a private file stays private",
         [](const AtomicFileTest& t) {
             t.make("chart.png", "old");
             chmod(t.at("chart.png").c_str(), 0600);
         },
         "chart.png", [&](const AtomicFileTest& t) { EXPECT_EQ(mode_of(t, "chart.png"), 0600u); }},
        {"an odd mode stays", [](const AtomicFileTest& t) {
             t.make("chart.png", "old");
             // A file made with 0666 never has execute bits, whatever the umask, so 0751 can only
             // have been carried over from the old file.
             chmod(t.at("chart.png").c_str(), 0751);
         },
         "chart.png", [&](const AtomicFileTest& t) { EXPECT_EQ(mode_of(t, "chart.png"), 0751u); }},
        {"a new file gets the mode any new file gets", [](const AtomicFileTest&) {}, "chart.png",
         [&](const AtomicFileTest& t) { EXPECT_EQ(mode_of(t, "chart.png"), 0666u & ~umask_now()); }},
        {"a symlink is written through",
         [](const AtomicFileTest& t) {
             fs::create_directory(t.at("charts"));
             t.make("charts/today.png", "old");
             // The relative target is resolved from the link's own directory, not from the working
             // directory of the test.
             fs::create_symlink("charts/today.png", t.at("latest.png"));
         },
         "latest.png",
         [](const AtomicFileTest& t) {
             EXPECT_TRUE(fs::is_symlink(t.at("latest.png")));
             EXPECT_TRUE(t.holds_new("charts/today.png"));
         }},
        {"a chain of symlinks to a file not there yet makes the file",
         [](const AtomicFileTest& t) {
             fs::create_symlink(t.at("middle.png"), t.at("first.png"));
             // One absolute and one relative link, and last.png does not exist. The write has to
             // follow both and create the file at the end.
             fs::create_symlink("last.png", t.at("middle.png"));
         },
         "first.png",
         [](const AtomicFileTest& t) {
             EXPECT_TRUE(fs::is_symlink(t.at("first.png")));
             EXPECT_TRUE(fs::is_symlink(t.at("middle.png")));
             EXPECT_TRUE(t.holds_new("last.png"));
         }},
        {"hard links stay one file",
         [](const AtomicFileTest& t) {
             // Longer than "new content", so a write in place that did not shorten the file would
             // leave a tail and fail holds_new().
             t.make("chart.png", "an older and longer content");
             fs::create_hard_link(t.at("chart.png"), t.at("shown.png"));
         },
         "chart.png",
         [](const AtomicFileTest& t) {
             EXPECT_TRUE(t.holds_new("shown.png"));
             // Renaming a temporary over chart.png would give it a new inode and leave shown.png
             // with the old content. One inode with a link count of 2 shows that the file was
             // written in place.
             EXPECT_EQ(status_of(t.at("chart.png")).st_ino, status_of(t.at("shown.png")).st_ino);
             EXPECT_EQ(status_of(t.at("chart.png")).st_nlink, 2u);
         }},
        {"the longest name the directory holds", [](const AtomicFileTest&) {}, nullptr,
         [](const AtomicFileTest&) {}},
    };
    // The writer itself, and the charts and snaps that go through it.
    const std::vector<uint8_t> grays = {0, 50, 100, 150, 200, 250};
    const Writer writers[] = {
        {"the atomic writer",
         [](const std::string& path, std::string& reason) {
             return write_file_atomically(path, bytes_of("new content"), reason);
         },
         [](const fs::path& path) { return contents(path) == "new content"; }},
        {"a gray PNG", [&](const std::string& path, std::string& error) {
             return write_gray_png(path, grays, 3, 2, error);
         },
         [&](const fs::path& path) {
             int w = 0;
             int h = 0;
             return read_gray_png(path.string(), w, h) == grays;
         }},
    };
    for (const Writer& writer : writers) {
        holds = writer.holds_new;
        for (const Replacement& c : cases) {
            // The cases use the same names again, so each starts from an empty directory.
            fs::remove_all(drive.dir());
            fs::create_directory(drive.dir());
            c.before(*this);
            // 251 + 4 makes 255 bytes, the usual limit for a name on Linux. A temporary named by
            // adding to this name would be too long to create.
            const std::string name = c.written ? c.written : std::string(251, 'n') + ".png";
            std::string reason;
            EXPECT_TRUE(can_write_file(at(name).string(), reason)) << c.what << ": " << reason;
            ASSERT_TRUE(writer.write(at(name).string(), reason)) << writer.name << ", " << c.what << ": " << reason;
            EXPECT_TRUE(holds_new(name)) << writer.name << ", " << c.what;
            c.after(*this);
            for (const std::string& left : names_in(drive.dir())) {
                // The leading dot marks a temporary. No case makes such a name itself, so one
                // found here was left by the writer.
                EXPECT_NE(left[0], '.') << writer.name << ", " << c.what << ": no temporary is left";
            }
        }
    }
}

TEST_F(AtomicFileTest, NothingIsPutInPlaceBeforeCommitAndNothingAfterAbandon) {
    make("chart.png", "old");
    {
        // The block ends without a commit, so the destructor has to give up the write and remove
        // the temporary.
        AtomicFile file;
        ASSERT_TRUE(file.open(at("chart.png").string())) << file.reason();
        ASSERT_TRUE(file.write(bytes_of("new")));
        EXPECT_EQ(contents(at("chart.png")), "old");
        EXPECT_EQ(names_in(drive.dir()).size(), 2u) << "the temporary beside it";
    }
    EXPECT_EQ(contents(at("chart.png")), "old") << "a writer that goes away unfinished leaves the old file";
    EXPECT_EQ(names_in(drive.dir()), std::vector<std::string>{"chart.png"});
}

TEST_F(AtomicFileTest, WhatIsNotAPlainFileIsWrittenStraight) {
    std::string reason;
    EXPECT_TRUE(write_file_atomically("/dev/null", bytes_of("gone"), reason)) << reason;
    // Putting a new file in its place would have turned the device into a plain file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Linux answers every write to /dev/full as a full disk would, so the failure needs no special
    // file system.
    EXPECT_FALSE(write_file_atomically("/dev/full", bytes_of("no room"), reason));
    EXPECT_EQ(reason, "No space left on device");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The path is a link that leads to the pipe, so there is no plain file to replace. Five bytes
    // fit in the pipe's buffer, and the write ends before anyone reads.
    EXPECT_TRUE(write_file_atomically("/dev/fd/" + std::to_string(ends[1]), bytes_of("piped"), reason)) << reason;
    // With the write ends closed, the read below returns 0 if nothing was written, where it would
    // otherwise wait for ever.
    close(ends[1]);
    char got[8] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 5);
    // The buffer began as zeros and has room for eight, so the five bytes read are followed by a
    // terminator.
    EXPECT_STREQ(got, "piped") << "as /dev/stdout is written, through its link to a pipe";
    close(ends[0]);
}

TEST_F(AtomicFileTest, AWriteThatCannotBeDoneSaysWhyInTheSystemsWords) {
    fs::create_directory(at("taken"));
    // The link names itself, so following it never ends.
    fs::create_symlink("loop.png", at("loop.png"));
    make("plain", "x");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {at("missing/chart.png"), "No such file or directory"},
        {at("taken"), "Is a directory"},
        {at("plain/chart.png"), "Not a directory"},
        {at("loop.png"), "Too many levels of symbolic links"},
        {at(std::string(256, 'n')), "File name too long"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(write_file_atomically(c.path, bytes_of("new"), reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        // The check made ahead of a write has to refuse the same paths for the same reasons as the
        // write itself.
        EXPECT_FALSE(can_write_file(c.path, reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
    EXPECT_EQ(names_in(drive.dir()), (std::vector<std::string>{"loop.png", "plain", "taken"}));
}

// Mounts a file system of 256k inside the temporary directory so that it can really be filled.
// Where it can't be mounted, SetUp skips the test.
class FullDisk : public AtomicFileTest {
protected:
    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << SmallFileSystem::NOT_MOUNTED;
        }
    }
    // Members are built in the order they are declared: the base's drive, then this path, then the
    // disk that needs it. They go in reverse, so the disk is gone before its directory.
    const fs::path full_ = at("full");
    SmallFileSystem disk{full_, "size=256k"};
};

TEST_F(FullDisk, SaysSoAndLeavesTheOldFileWhole) {
    const std::string old(20000, 'o');
    std::ofstream(full_ / "chart.png") << old;
    std::ofstream(full_ / "linked.png") << old;
    // With a second name, linked.png has to be written in place, whereas chart.png can be
    // replaced.
    fs::create_hard_link(full_ / "linked.png", full_ / "other.png");
    std::vector<uint8_t> larger(100000);
    for (size_t i = 0; i < larger.size(); ++i) {
        // For i = 1, 7919 >> 3 is 989, whose low byte is 221; for i = 2 it is 187.
        larger[i] = static_cast<uint8_t>(i * 7919 >> 3);  // little for a PNG to compress
    }
    std::string reason;

    // Room for the temporary, but not for the linked file to grow beside it.
    disk.fill_up(150000);
    EXPECT_FALSE(write_file_atomically((full_ / "linked.png").string(), larger, reason));
    EXPECT_EQ(reason, "No space left on device");
    EXPECT_EQ(contents(full_ / "other.png"), old) << "the space of a linked file is reserved before it is touched";

    disk.fill_up();
    for (const char* name : {"chart.png", "new.png"}) {
        const std::string path = (full_ / name).string();
        EXPECT_FALSE(write_file_atomically(path, larger, reason)) << name;
        EXPECT_EQ(reason, "No space left on device") << name;
        // The same 100000 bytes as a picture of 1000 by 100.
        EXPECT_FALSE(write_gray_png(path, larger, 1000, 100, reason)) << name;
        EXPECT_EQ(reason, "cannot write " + path + ": No space left on device") << "not the PNG library's words";
    }
    EXPECT_EQ(contents(full_ / "chart.png"), old);
    // new.png is not in the list: a failed write leaves neither a partial file nor a temporary.
    EXPECT_EQ(names_in(full_), (std::vector<std::string>{"FILLER", "chart.png", "linked.png", "other.png"}));
}

}  // namespace
