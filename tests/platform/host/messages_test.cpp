// Every way a user can start the program wrongly ends in one line that says
// what went wrong and names the way out, with a status that is not success.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "support/case_names.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

namespace {

// The raw streams a user may send as they are not read: a chart whose samples
// are all there, at the demo's rate.
struct Streams {
    Streams() {
        demo::DemoTransmitter transmitter(240, std::nullopt);
        const std::vector<float> chart =
            demo_parts(transmitter, {demo::DemoPart::start_tone, demo::DemoPart::phasing, demo::DemoPart::chart,
                                     demo::DemoPart::stop_tone});
        const std::vector<uint8_t> little = s16le(chart);
        std::vector<uint8_t> big(little.size());
        std::vector<uint8_t> stereo;
        for (size_t i = 0; i + 1 < little.size(); i += 2) {
            big[i] = little[i + 1];
            big[i + 1] = little[i];
            stereo.insert(stereo.end(), {little[i], little[i + 1], little[i], little[i + 1]});
        }
        drive.write("mono.raw", little);
        drive.write("big.raw", big);
        drive.write("stereo.raw", stereo);
    }
    std::string path(const std::string& name) const { return (drive.dir() / name).string(); }
    TempDrive drive;
};

const Streams& streams() {
    static const Streams made;
    return made;
}

const std::string RATE = std::to_string(demo::DEMO_SAMPLE_RATE_HZ);

struct BadStart {
    const char* name;
    std::vector<std::string> args;
    std::string input = "</dev/null";   // the shell's redirection of standard input
    std::string environment;            // before the program, as env(1) takes it
    int status = 2;
    std::vector<std::string> names;     // what the line must name: the way out
};

void PrintTo(const BadStart& c, std::ostream* out) { *out << c.name; }

std::vector<BadStart> bad_starts() {
    const std::string mono = "<" + shell_quoted(streams().path("mono.raw"));
    const std::vector<std::string> layout_options = {"dBFS", "Hz", "--rate", "--format", "--channels"};
    return {
        {"a recording given bare", {"file.wav"}, "</dev/null", "", 2, {"zelkora decode file.wav", "--input file:file.wav"}},
        {"a word after the options", {"--input", "demo", "chart"}, "</dev/null", "", 2,
         {"zelkora decode chart", "--input file:chart"}},
        {"no display", {"--input", "demo"}, "</dev/null", "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11", 1,
         {"no display", "zelkora decode", "--headless"}},
        {"no display of any kind", {"--input", "demo"}, "</dev/null",
         "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER", 1,
         {"no display", "zelkora decode", "--headless"}},
        {"a chart named as a JPEG", {"decode", "demo", "-o", "out.jpg"}, "</dev/null", "", 2, {"-o", "NAME.png"}},
        {"a chart named without an extension", {"decode", "demo", "-o", "chart"}, "</dev/null", "", 2, {"NAME.png"}},
        {"a setup name too long for the loader", {"decode", "demo", "--write-setup", "NORTHWOOD.DAT"}, "</dev/null", "",
         2, {"1 to 8 letters or digits", "U"}},
        {"a raw stream at a wrong rate", {"decode", "-"}, mono, "", 1, layout_options},
        {"a raw stream in a wrong format", {"decode", "-", "--rate", RATE, "--format", "s16be"}, mono, "", 1,
         layout_options},
        {"big-endian samples read as little-endian",
         {"decode", "-", "--rate", RATE},
         "<" + shell_quoted(streams().path("big.raw")),
         "",
         1,
         layout_options},
        {"stereo without two channels",
         {"decode", "-", "--rate", RATE},
         "<" + shell_quoted(streams().path("stereo.raw")),
         "",
         1,
         layout_options},
    };
}

class Messages : public ::testing::TestWithParam<BadStart> {};

TEST_P(Messages, OneLineThatNamesTheWayOut) {
    const BadStart& c = GetParam();
    TempDrive drive;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--drive", drive.dir().string()});
    // In a directory of its own, so that nothing a run might write lands elsewhere.
    const RunResult run = run_program_in_shell(
        args, {"cd " + shell_quoted(drive.dir().string()) + " && " + c.environment, c.input, ""});
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& named : c.names) {
        EXPECT_NE(run.err.find(named), std::string::npos) << "no '" << named << "' in: " << run.err;
    }
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(BadStarts, Messages, ::testing::ValuesIn(bad_starts()), NamedByPrintTo());

TEST(HelpWords, EachPrintsTheHelpOfBothCommands) {
    for (const char* word : {"-h", "--help", "help"}) {
        const RunResult run = run_program({word}, "");
        EXPECT_EQ(run.exit_status, 0) << word;
        EXPECT_EQ(run.err, "") << word;
        EXPECT_NE(run.out.find("zelkora [/s] [--input SOURCE]"), std::string::npos) << word;
        EXPECT_NE(run.out.find("zelkora decode SOURCE [options]"), std::string::npos) << word;
    }
}

}  // namespace
