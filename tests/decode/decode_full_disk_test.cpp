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
    // The decoder listens to an endless demo; once a chart has failed the disk gets room back, and once a
    // chart has been written after that the user stops it. Each wait gives up after a minute.
    const std::string err = path("err");
    const auto wait_for = [&err](const std::string& text) {
        return "for i in $(seq 600); do grep -q '" + text + "' " + err + " && break; sleep 0.1; done; ";
    };
    const std::string command = "(" + std::string(ZELKORA_BINARY) + " decode demo:240 --lpm 240 --width 640 --keep-going --out-dir " +
                                path("disk/charts") + " --drive " + drive.dir().string() + " 2>" + err + " & pid=$!; " +
                                wait_for("No space left on device") + "rm " + path("disk/FILLER") + "; " +
                                wait_for(", file ") + "kill -INT $pid; wait $pid; echo $? >" + path("status") + ")";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string said = contents(err);
    EXPECT_EQ(contents(path("status")), "0\n") << said;
    EXPECT_GE(count_of(said, "No space left on device; chart "), 1) << said;
    EXPECT_EQ(said.find(" is lost"), std::string::npos) << said;
    const int charts = count_of(said, ", file ");
    EXPECT_EQ(static_cast<int>(files_in(path("disk/charts")).size()), charts) << said;
    for (const std::string& name : files_in(path("disk/charts"))) {
        EXPECT_GT(read_decoded_chart(path("disk/charts/" + name)).lines, 0) << name;
    }
}

}  // namespace
