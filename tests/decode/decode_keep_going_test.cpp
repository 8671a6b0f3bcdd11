// Listening on with --keep-going and the speed left to be found: each
// transmission of the demo gives its chart once, ended by its stop tone, and
// neither the stop tone nor the chart just given starts another.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

int count_of(const std::string& text, const std::regex& pattern) {
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(DecodeKeepGoing, EveryTransmissionGivesOneChartAtItsOwnSpeed) {
    struct SpeedCase {
        const char* source;
        const char* seconds;  // a little over two transmissions
    };
    for (const SpeedCase c : {SpeedCase{"demo:240", "600"}, SpeedCase{"demo:120", "1070"}}) {
        TempDrive drive;
        const RunResult run = run_program(
            {"decode", c.source, "--keep-going", "--duration", c.seconds, "--out-dir", drive.dir().string()}, "");
        EXPECT_EQ(run.exit_status, 0) << c.source << "\n" << run.err;
        EXPECT_EQ(count_of(run.err, std::regex("chart \\d+: ")), 2) << c.source << "\n" << run.err;
        EXPECT_EQ(count_of(run.err, std::regex("\\(stop tone\\), 960 lines, \\d+ lpm \\(found from the phasing\\)")), 2)
            << c.source << "\n" << run.err;
    }
}

}  // namespace
