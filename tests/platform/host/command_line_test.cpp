#include "platform/host/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decode_options.hpp"
#include "support/program_run.hpp"

namespace {

struct Parsed {
    CommandLine result;
    HostOptions options;
    std::string error;
};

// The arguments are taken by value because argv needs writable strings. They end with this call,
// so whatever a test reads from the options afterwards must have been copied out of them.
Parsed parse(std::vector<std::string> args) {
    // The program's name has to stand first, as in main. It goes in before the pointers are
    // collected, since inserting moves the strings.
    args.insert(args.begin(), "zelkora");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    Parsed p;
    p.result = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
    return p;
}

TEST(CommandLine, HostOptionsAreTakenOutAndTheRestGoesToTheProgram) {
    const Parsed p = parse({"/s", "--input", "demo:90:snr=-3.5", "--drive=/tmp", "--speed",
                            "0", "--scale=3", "/S", "--tone-log", "t.log", "--no-mouse", "--rate", "12000",
                            "--format=f32le", "--channels", "2", "--channel", "2"});
    ASSERT_EQ(p.result, CommandLine::run) << p.error;
    EXPECT_EQ(p.options.program_args, (std::vector<std::string>{"zelkora", "/s", "/S"}));
    EXPECT_EQ(p.options.input, "demo:90:snr=-3.5");
    EXPECT_EQ(p.options.drive_dir, "/tmp");
    EXPECT_EQ(p.options.speed, 0.0);
    EXPECT_EQ(p.options.scale, 3);
    EXPECT_EQ(p.options.tone_log_path, "t.log");
    EXPECT_TRUE(p.options.no_mouse);
    EXPECT_FALSE(p.options.headless);
    EXPECT_EQ(p.options.layout.rate_hz, 12000u);
    EXPECT_EQ(p.options.layout.format, SampleFormat::f32le);
    EXPECT_EQ(p.options.layout.channels, 2);
    EXPECT_EQ(p.options.layout.channel, 2);
}

TEST(CommandLine, DefaultsAndTheHeadlessForm) {
    const Parsed plain = parse({});
    ASSERT_EQ(plain.result, CommandLine::run);
    EXPECT_EQ(plain.options.speed, 1.0);
    // 0 means that no scale was given; asking for --scale 0 is an error in the table below.
    EXPECT_EQ(plain.options.scale, 0);
    EXPECT_TRUE(plain.options.input.empty());
    EXPECT_EQ(plain.options.program_args, std::vector<std::string>{"zelkora"});

    // --mouse and --script are accepted only with --headless, and --headless needs a script, so
    // the three are tested together.
    const Parsed headless = parse({"--headless", "--mouse", "--script", "run.txt"});
    ASSERT_EQ(headless.result, CommandLine::run) << headless.error;
    EXPECT_TRUE(headless.options.headless);
    EXPECT_TRUE(headless.options.mouse);
    EXPECT_EQ(headless.options.script_path, "run.txt");
}

TEST(CommandLine, TheSpeedIsZeroOrWithinItsBounds) {
    for (const double speed : {0.0, 0.01, 0.5, 1000.0}) {
        // to_string writes six decimals, so 0.01 becomes "0.010000", which reads back as exactly
        // the same double.
        const Parsed p = parse({"--speed", std::to_string(speed)});
        ASSERT_EQ(p.result, CommandLine::run) << speed << ": " << p.error;
        EXPECT_EQ(p.options.speed, speed);
    }
}

TEST(CommandLine, EverySourceFormIsAccepted) {
    // The sources are only parsed, so none of these files or devices has to exist. A path or
    // device name may contain blanks.
    for (const char* source : {"demo", "demo:60", "demo:240", "demo:120:snr=10", "demo:180:snr=0.5",
                               "file:x.wav", "file:/a b/c.flac", "audio", "audio:USB Mic",
                               "serial", "serial:/dev/ttyUSB0"}) {
        const Parsed p = parse({"--input", source});
        EXPECT_EQ(p.result, CommandLine::run) << source << ": " << p.error;
    }
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(parse({"--help"}).result, CommandLine::help);
    // --version counts even behind an argument meant for the program.
    EXPECT_EQ(parse({"/s", "--version"}).result, CommandLine::version);
    // Searching backwards from position 0 can match only there, so this tests that the text starts
    // with these words.
    EXPECT_EQ(std::string(usage_text()).rfind("zelkora [/s] [--input SOURCE]", 0), 0u);
}

TEST(CommandLine, TheUsageExplainsEveryOptionOnALineOfItsOwn) {
    const std::string usage = usage_text();
    for (const char* option : {"/s", "--input", "--drive", "--speed", "--scale", "--no-mouse", "--headless",
                               "--mouse", "--script", "--tone-log", "--help", "--version", "--rate", "--format",
                               "--channels", "--channel"}) {
        // The line break and two blanks in front demand a line of its own, and the blank behind
        // keeps --channel from being found in the line for --channels.
        const std::string line_start = "\n  " + std::string(option) + " ";
        EXPECT_NE(usage.find(line_start), std::string::npos) << option;
    }
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 80u) << "wider than a terminal: " << line;
    }
}

struct BadCommandLine {
    // At least one argument is needed, as the test prints args[0] when a case fails.
    std::vector<std::string> args;
    const char* error;  // a part of the one line
};

const BadCommandLine BAD_COMMAND_LINES[] = {
    {{"--colour"}, "unknown option --colour"},
    {{"-x", "--bogus=1"}, "unknown option -x"},
    {{"--bogus=1"}, "unknown option --bogus"},
    {{"--input"}, "--input needs a value"},
    {{"--drive="}, "--drive needs a value"},
    {{"--script", "--headless"}, "--script needs a value"},
    {{"--headless=yes"}, "--headless takes no value"},
    {{"--input", "radio"}, "input source 'radio'"},
    {{"--input", "demo:100"}, "input source 'demo:100': lines per minute"},
    {{"--input", "demo:120:noise=3"}, "input source 'demo:120:noise=3'"},
    {{"--input", "demo:120:snr=loud"}, "snr=DB"},
    {{"--input", "file:"}, "input source 'file:'"},
    {{"--input", "audio:"}, "input source 'audio:'"},
    {{"--speed", "-1"}, "--speed"},
    {{"--speed", "fast"}, "--speed"},
    {{"--speed", "inf"}, "--speed"},
    {{"--speed", "1e308"}, "--speed needs 0 (as fast as possible) or a number from 0.01 to 1000, "
                           "not '1e308'"},
    {{"--speed=1000.5"}, "from 0.01 to 1000"},
    {{"--speed", "0.009"}, "from 0.01 to 1000"},
    {{"--speed", "-0.5"}, "from 0.01 to 1000"},
    {{"--scale", "0"}, "--scale"},
    {{"--rate", "6000"}, "--rate needs the samples a second"},
    {{"--format", "s24le"}, "--format must be"},
    {{"--channels", "0"}, "--channels needs"},
    {{"--channel", "left"}, "--channel needs"},
    {{"--input", "udp:"}, "input source 'udp:'"},
    {{"--scale", "17"}, "--scale"},
    {{"--scale", "2.5"}, "--scale"},
    {{"--script", "run.txt"}, "--script needs --headless"},
    {{"--headless"}, "--headless needs --script"},
    {{"--mouse"}, "--mouse needs --headless"},
    {{"--headless", "--script", "r", "--no-mouse"}, "--no-mouse cannot go with --headless"},
};

// A word that is no option is refused, not handed to the program: it names
// the command that would take it.
TEST(CommandLine, AStrayWordIsRefusedWithTheCommandsThatTakeIt) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"chart.wav"},
                                                 std::vector<std::string>{"/s", "chart.wav"},
                                                 std::vector<std::string>{"--input", "demo", "chart.wav"},
                                                 std::vector<std::string>{"x/sy"}}) {
        const Parsed p = parse(args);
        EXPECT_EQ(p.result, CommandLine::refused) << args.back();
        EXPECT_NE(p.error.find("zelkora decode " + args.back()), std::string::npos) << p.error;
        EXPECT_NE(p.error.find("--input file:" + args.back()), std::string::npos) << p.error;
    }
    EXPECT_EQ(parse({"-h"}).result, CommandLine::help);
    EXPECT_EQ(parse({"help"}).result, CommandLine::help);
    EXPECT_EQ(parse({"/s", "help"}).result, CommandLine::refused) << "help only as the first word";
    EXPECT_EQ(parse({"--list-audio"}).result, CommandLine::list_audio);
}

TEST(CommandLine, AWrongCommandLineSaysWhatIsWrongInOneLine) {
    for (const BadCommandLine& bad : BAD_COMMAND_LINES) {
        const Parsed p = parse(bad.args);
        EXPECT_EQ(p.result, CommandLine::error) << bad.args[0];
        EXPECT_NE(p.error.find(bad.error), std::string::npos) << bad.error << " / " << p.error;
        // The message comes without a line break, even at its end; whoever prints it adds one.
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
}

class ProgramSmoke : public ::testing::Test {
protected:
    void TearDown() override {
        // The form with an error code does not throw, so a directory that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(drive_, ignored);
    }
    std::string drive() {
        // Does nothing if the directory is there already, so drive() can be called for each run.
        std::filesystem::create_directories(drive_);
        return drive_.string();
    }
    std::filesystem::path drive_ = std::filesystem::temp_directory_path() / "zelkora-smoke-drive";
};

TEST_F(ProgramSmoke, HelpUnknownOptionsAndBadScripts) {
    const RunResult help = run_zelkora({"--help"}, "", drive());
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out, usage_text() + decode::usage_text());

    const RunResult unknown = run_zelkora({"--frobnicate"}, "", drive());
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_NE(unknown.err.find("zelkora: unknown option --frobnicate\n"), std::string::npos);
    // An unknown option brings the usage text after the error, whereas the bad script below gives
    // its one line and nothing else.
    EXPECT_NE(unknown.err.find(usage_text()), std::string::npos) << unknown.err;

    // The first line is valid, so the 2 in the message shows that script lines are counted from 1.
    const RunResult bad_script = run_zelkora({}, "key a\nkey Nope\n", drive());
    EXPECT_EQ(bad_script.exit_status, 2);
    EXPECT_EQ(bad_script.err, "script line 2: unknown key 'Nope'\n");

    // The directory "missing" is never created, so the program has to refuse its drive with a
    // single line and status 2.
    const RunResult no_drive = run_zelkora({}, "", (drive_ / "missing").string());
    EXPECT_EQ(no_drive.exit_status, 2);
    EXPECT_EQ(std::count(no_drive.err.begin(), no_drive.err.end(), '\n'), 1) << no_drive.err;
}

}  // namespace
