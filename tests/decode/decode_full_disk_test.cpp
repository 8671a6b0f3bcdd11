// A long session on a disk that fills: each failed chart is told, kept and
// tried again, the listening goes on, and only a chart never written fails the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "decode/chart_check.hpp"
#include "decode/decode_run.hpp"
#include "support/small_file_system.hpp"

namespace {

namespace fs = std::filesystem;

class DecodeOnAFullDisk : public DecodeRun {
protected:
    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << SmallFileSystem::NOT_MOUNTED;
        }
        fs::create_directory(path("disk/charts"));
        disk.fill_up();
    }
    SmallFileSystem disk{drive.dir() / "disk", "size=8m"};
};

TEST_F(DecodeOnAFullDisk, EveryChartThatCouldNotBeWrittenIsToldAndFailsTheRun) {
    const RunResult run = decode({"demo:240", "--lpm", "240", "--width", "640", "--keep-going", "--duration", "600",
                                  "--out-dir", path("disk/charts")});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    // Both transmissions were listened to, though the first could not be written.
    EXPECT_EQ(count_of(run.err, "No space left on device; chart "), 2) << run.err;
    EXPECT_NE(run.err.find("chart 1 is lost: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("chart 2 is lost: "), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(path("disk/charts"))) << "no empty or partial file is left";
}

TEST_F(DecodeOnAFullDisk, ChartsKeptWhileTheDiskWasFullAreWrittenOnceThereIsRoom) {
    // The decoder listens to an endless demo; the disk gets room back a while in, and then the user stops it.
    const std::string command = "(" + std::string(ZELKORA_BINARY) + " decode demo:240 --lpm 240 --width 640 --keep-going --out-dir " +
                                path("disk/charts") + " --drive " + drive.dir().string() + " 2>" + path("err") +
                                " & pid=$!; sleep 1.5; rm " + path("disk/FILLER") + "; sleep 1.5; kill -INT $pid; wait $pid; echo $? >" +
                                path("status") + ")";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string err = contents(path("err"));
    EXPECT_EQ(contents(path("status")), "0\n") << err;
    EXPECT_GE(count_of(err, "No space left on device; chart "), 1) << err;
    EXPECT_EQ(err.find(" is lost"), std::string::npos) << err;
    const int charts = count_of(err, ", file ");
    EXPECT_EQ(static_cast<int>(files_in(path("disk/charts")).size()), charts) << err;
    for (const std::string& name : files_in(path("disk/charts"))) {
        EXPECT_GT(read_decoded_chart(path("disk/charts/" + name)).lines, 0) << name;
    }
}

}  // namespace
