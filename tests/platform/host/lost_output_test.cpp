// A run whose snaps or tone log cannot be written says so and fails, after
// doing all the rest it was asked to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

TEST(LostOutput, ASnapOrAToneLogThatCannotBeWrittenFailsTheRun) {
    TempDrive drive;
    const std::string later = (drive.dir() / "later.png").string();
    const struct {
        std::vector<std::string> args;
        std::string snap;
        const char* said;
    } cases[] = {
        {{}, "/nonexistent/dir/x.png", "zelkora: snap: cannot write /nonexistent/dir/x.png: No such file or directory\n"},
        {{}, "/dev/full", "zelkora: snap: cannot write /dev/full: No space left on device\n"},
        {{"--tone-log", "/dev/full"}, later, "zelkora: cannot write the tone log /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(later);
        // A key without a command sounds three chirps for the tone log.
        const RunResult r =
            run_zelkora(c.args, "key Space\nwait 100\nkey x\nwait 1000\nsnap " + c.snap + "\nsnap " + later + "\n",
                        drive.dir().string());
        EXPECT_EQ(r.exit_status, 1) << c.snap;
        EXPECT_TRUE(r.err.ends_with(c.said)) << r.err;
        EXPECT_TRUE(std::filesystem::exists(later)) << c.snap << ": the run goes on to its end";
    }
}

}  // namespace
