// The decoder as a user meets it: its options, its files and its one line per
// chart or per fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "decode/decode_run.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "support/png_read.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

using namespace demo;

namespace {

namespace fs = std::filesystem;

using DecodeCommand = DecodeRun;

TEST_F(DecodeCommand, HelpShowsTheOptions) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"decode", "--help"}, {"--help"}}) {
        const RunResult run = run_program(args, "");
        EXPECT_EQ(run.exit_status, 0);
        for (const char* option : {"zelkora decode SOURCE", "--lpm", "--edges", "--adjust", "-o FILE.png", "--out-dir",
                                   "--width", "--keep-going", "YYYYMMDD-HHMMSS.png", "--channel", "--rate",
                                   "--format", "--channels", "stdin", "udp:", "--first", "--schedule", "--start",
                                   "--name", "{station}", "{product}", "{date}", "{time}", "{lpm}", "{ioc}",
                                   "{recording}", "{chart}", "--frequency", "zelkora:summary"}) {
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
    }
}

// The help is read on a terminal of 80 columns: no line runs past it, and
// each option begins a line of its own.
TEST_F(DecodeCommand, HelpFitsAnEightyColumnTerminal) {
    const RunResult run = run_program({"decode", "--help"}, "");
    ASSERT_EQ(run.exit_status, 0);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 80u) << line;
    }
    for (const char* option : {"--lpm N ", "--edges B,W ", "--adjust N ", "-o FILE.png ", "--out-dir DIR ",
                               "--width N ", "--levels N ", "--keep-going ", "--duration S ", "--channel N ", "--rate HZ ",
                               "--format F ", "--channels N ", "--drive DIR ", "--first ", "--name TEMPLATE ",
                               "--schedule FILE ", "--start TIME ", "--frequency KHZ ",
                               "--write-setup NAME.DAT\n", "-j N ", "--help "}) {
        EXPECT_NE(run.out.find("\n  " + std::string(option)), std::string::npos) << option;
    }
}

// Every fault is one line on standard error and a nonzero exit, and leaves no
// file behind: not under the output's name, not half-written beside it.
TEST_F(DecodeCommand, BadInputGivesOneClearLine) {
    std::ofstream(path("notes.wav")) << "these are notes, not audio\n";
    write_wav(path("slow.wav"), 6000, std::vector<float>(60000, 0.0f));
    write_wav(path("whistle.wav"), 8000, fm_tone(8000, 20, [](size_t) { return 1900.0; }));
    std::ofstream(path("kept.png")) << "an older chart";
    fs::create_directory(path("out"));
    fs::create_directory(path("dir.png"));
    fs::create_symlink(path("gone"), path("dangling"));
    struct FaultCase {
        std::vector<std::string> args;
        std::string says;
        int status;
    };
    const FaultCase cases[] = {
        {{path("missing.wav"), "-o", path("out/a.png")}, "missing.wav", 2},
        {{path("notes.wav"), "-o", path("out/a.png")}, "notes.wav", 2},
        {{path("slow.wav"), "-o", path("out/a.png")}, "below 7000 Hz", 2},
        {{path("whistle.wav"), "-o", path("kept.png")}, "no fax found", 1},
        {{"demo:240", "-o", path("nowhere/a.png")}, "no such directory", 2},
        {{"demo:240", "-o", path("notes.wav/a.png")}, "no such directory", 2},
        {{"demo:240", "-o", path("dir.png")}, "not a plain file", 2},
        {{"demo:240", "-o", path("out")}, "-o names a PNG file", 2},
        {{"demo:240", "--out-dir", path("notes.wav")}, "cannot write to " + path("notes.wav") + ": it is not a directory", 2},
        {{"demo:240", "--out-dir", path("notes.wav/charts")}, "cannot make the directory", 2},
        {{"demo:240", "--out-dir", path("dangling")}, "it is a symbolic link to " + path("gone") + ", which is not there", 2},
        {{"demo:240", "--out-dir", "/proc"}, "cannot write to /proc", 2},  // no new file can be made there
        {{"demo:240", "-o", "/proc/chart.png"}, "cannot write /proc/chart.png", 2},
        {{"demo:240", "--keep-going", "-o", path("out/a.png")}, "--out-dir", 2},
        {{"demo:100"}, "60, 90, 120, 180 or 240", 2},
        {{"demo:240", "--lpm", "100"}, "--lpm", 2},
        {{"demo:240", "--edges", "2300,1500"}, "--edges", 2},
        {{"demo:240", "--adjust", "40000"}, "--adjust", 2},
        {{"demo:240", "--width", "319"}, "--width", 2},
        {{"demo:240", "--width", "4097"}, "--width", 2},
        {{"demo:240", "--width", "1280.5"}, "--width", 2},
        {{"demo:240", "--levels", "8"}, "--levels", 2},
        {{"demo:240", "--duration", "1.6e13"}, "--duration", 2},
        {{"demo:240", "--duration", "0"}, "--duration", 2},
        {{"demo:240", "--lpm=100"}, "--lpm", 2},
        {{"demo:240", "--keep-going=yes"}, "--keep-going takes no value", 2},
        {{"demo:240", "--colour"}, "unknown option --colour", 2},
        {{"demo:240", "--format", "s24le"}, "--format", 2},
        {{"demo:240", "--rate", "4000"}, "--rate", 2},
        {{"demo:240", "--channels", "0"}, "--channels", 2},
        {{"demo:240", "--channel", "0"}, "--channel", 2},
        {{"udp:99999"}, "udp:PORT", 2},
        {{"-", "--out-dir", path("out")}, "no fax found in stdin", 1},  // standard input is empty
        {{}, "no SOURCE", 2},
    };
    for (const FaultCase& c : cases) {
        const RunResult run = decode(c.args);
        EXPECT_EQ(run.exit_status, c.status) << c.says << ": " << run.err;
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(path("out"))) << c.says;
    }
    std::ifstream kept(path("kept.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an older chart");
    EXPECT_EQ(files_in(drive.dir()),
              (std::vector<std::string>{"dangling", "dir.png", "kept.png", "notes.wav", "out", "slow.wav", "whistle.wav"}));
}

// A demo that repeats: each transmission its own chart, whole, in files named
// by their start times, one transmission apart.
TEST_F(DecodeCommand, KeepGoingWritesOneChartPerTransmission) {
    fs::create_directory(path("charts"));
    const RunResult run = decode({"demo:240", "--lpm", "240", "--keep-going", "--duration", "600", "--width", "640", "--levels", "16", "--out-dir", path("charts")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(line_count(run.err), 2) << run.err;
    const std::vector<std::string> names = files_in(path("charts"));
    ASSERT_EQ(names.size(), 2u) << run.err;
    for (const std::string& name : names) {
        EXPECT_EQ(name.size(), std::string("YYYYMMDD-HHMMSS.png").size()) << name;
        EXPECT_NE(run.err.find("file " + path("charts/" + name)), std::string::npos) << run.err;
        const DecodedChart chart = read_decoded_chart(path("charts/" + name));
        EXPECT_EQ(chart.lines, 960) << name;
        EXPECT_GE(match_test_chart(chart, 240).psnr_db, 23) << name;
    }
    const auto seconds_of = [](const std::string& name) {
        return std::stoi(name.substr(9, 2)) * 3600 + std::stoi(name.substr(11, 2)) * 60 + std::stoi(name.substr(13, 2));
    };
    const DemoTransmitter transmitter(240, std::nullopt);
    const auto transmission_seconds = static_cast<int>(transmitter.transmission_samples() / DEMO_SAMPLE_RATE_HZ);
    // Names tell whole seconds of the wall clock, whose fraction at the start falls anywhere: a second either way.
    EXPECT_NEAR((seconds_of(names[1]) - seconds_of(names[0]) + 86400) % 86400, transmission_seconds, 1);
}

// Listening for ever until the user stops it: what came in is kept, every
// file whole, nothing half-written beside them.
TEST_F(DecodeCommand, AnInterruptKeepsWhatCameIn) {
    fs::create_directory(path("charts"));
    // env(1) runs timeout(1), which interrupts the decoder after two seconds.
    const RunResult run = run_program({"decode", "demo:240", "--lpm", "240", "--keep-going", "--width", "640", "--levels", "16",
                                       "--out-dir", path("charts"), "--drive", drive.dir().string()},
                                      "timeout --preserve-status -s INT 2");
    // --preserve-status hands on the decoder's own status; timeout would otherwise report 124 when
    // the time is up.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> names = files_in(path("charts"));
    EXPECT_EQ(static_cast<int>(names.size()), line_count(run.err)) << run.err;
    EXPECT_GE(names.size(), 1u) << run.err;
    for (const std::string& name : names) {
        // A leading dot is what this test takes for the mark of a half-written file.
        EXPECT_NE(name.front(), '.') << name;
        // The interrupt may have cut the last chart short, but it must still open as a PNG with at
        // least one line.
        EXPECT_GT(read_decoded_chart(path("charts/" + name)).lines, 0) << name;
    }
}

// By default square pixels (the demo's start tone says IOC 576: 1810 a line)
// in 256 grays; any width asked for; with 16 levels, grays through the table of
// zelkora.cfg.
TEST_F(DecodeCommand, WidthsAndGrays) {
    // These three are decoded before zelkora.cfg is written below, so narrow.png has the default
    // table, which read_decoded_chart relies on and the last part of the test compares with.
    ASSERT_EQ(decode({"demo:240", "--lpm", "240", "--width", "640", "--levels", "16", "-o", path("narrow.png")}).exit_status, 0);
    ASSERT_EQ(decode({"demo:240", "--lpm", "240", "-o", path("square.png")}).exit_status, 0);
    ASSERT_EQ(decode({"demo:240", "--lpm", "240", "--width", "321", "-o", path("small.png")}).exit_status, 0);
    const DecodedChart narrow = read_decoded_chart(path("narrow.png"));
    int width = 0;
    int lines = 0;
    const std::vector<uint8_t> square = read_gray_png(path("square.png"), width, lines);
    // pi x 576 is 1809.56, rounded to a whole pixel.
    EXPECT_EQ(width, 1810);
    EXPECT_EQ(lines, narrow.lines);
    std::vector<bool> seen(256);
    for (const uint8_t g : square) {
        seen[g] = true;
    }
    // Sixteen levels could give no more than 16 different grays, so more than 100 show the finer
    // scale.
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 100);
    read_gray_png(path("small.png"), width, lines);
    EXPECT_EQ(width, 321);
    EXPECT_EQ(lines, narrow.lines);

    // Port, interrupt line, then the 16 brightnesses: here level i at 3 * i.
    std::vector<uint8_t> config = {2, 1};
    for (uint8_t level = 0; level < 16; ++level) {
        // From 0 to 45, within the six bits of a brightness, and rising where the default table
        // falls, so that no level has the same gray in both.
        config.push_back(static_cast<uint8_t>(3 * level));
    }
    config.insert(config.end(), {0, 0, 'n', 'o', 'n', 'e', 0});
    drive.write("zelkora.cfg", config);
    ASSERT_EQ(decode({"demo:240", "--lpm", "240", "--width", "640", "--levels", "16", "-o", path("table.png")}).exit_status, 0);
    // Read as plain grays, since read_decoded_chart would look them up in the default table.
    const std::vector<uint8_t> grays = read_gray_png(path("table.png"), width, lines);
    ASSERT_EQ(grays.size(), narrow.levels.size());
    int mismatches = 0;
    for (size_t i = 0; i < grays.size(); ++i) {
        // Level 15 has brightness 45, which is shown as 180 + 2 = 182.
        const int brightness = 3 * narrow.levels[i];
        mismatches += grays[i] != ((brightness << 2) | (brightness >> 4)) ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0);
}

// No phasing came: the picture alone tells how long a line lasts.
TEST_F(DecodeCommand, WithoutPhasingThePictureSetsTheSlant) {
    DemoTransmitter transmitter(120, std::nullopt, 120);
    write_wav(path("no-phasing.wav"), DEMO_SAMPLE_RATE_HZ,
              demo_parts(transmitter, {DemoPart::start_tone, DemoPart::chart, DemoPart::stop_tone}));
    // No --lpm is given, so the length of a line has to come out of the recording itself.
    const RunResult run = decode({path("no-phasing.wav"), "--width", "640", "--levels", "16", "-o", path("chart.png")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("(from the picture)"), std::string::npos) << run.err;
    const DecodedChart chart = read_decoded_chart(path("chart.png"));
    EXPECT_NEAR(chart.lines, 960, 1) << run.err;
    // The line start is not known without phasing: the chart may stand anywhere along its lines.
    const ChartMatch match = match_test_chart(chart, 120, 2 * 640);
    // If the line length were a little wrong, the picture would lean and its bands of 64 lines
    // would fit best at different offsets; a spread of at most one pixel says that it stands
    // straight.
    EXPECT_LE(match.shift_spread, 1) << run.err;
    EXPECT_GE(match.psnr_db, 25) << run.err;
}

// A chart is as long as it was sent: here 1200 lines, the test chart and its first quarter again.
TEST_F(DecodeCommand, ChartsAsLongAsSent) {
    DemoTransmitter transmitter(240, std::nullopt);
    std::vector<float> samples = demo_parts(transmitter, {DemoPart::start_tone, DemoPart::phasing, DemoPart::chart});
    const std::vector<float> chart = demo_parts(transmitter, {DemoPart::chart});
    // A quarter of 960 lines is 240 whole lines, so the added piece begins and ends at a line's
    // edge and keeps step with the chart before it. It has to go in ahead of the stop tone, which
    // would end the chart.
    samples.insert(samples.end(), chart.begin(), chart.begin() + static_cast<std::ptrdiff_t>(chart.size() / 4));
    const std::vector<float> stop = demo_parts(transmitter, {DemoPart::stop_tone, DemoPart::black});
    samples.insert(samples.end(), stop.begin(), stop.end());
    write_wav(path("long.wav"), DEMO_SAMPLE_RATE_HZ, samples);
    const RunResult run = decode({path("long.wav"), "--lpm", "240", "--width", "640", "--levels", "16", "-o", path("chart.png")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find(", 1200 lines,"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(stop tone)"), std::string::npos) << run.err;
    EXPECT_EQ(read_decoded_chart(path("chart.png")).lines, 1200);
}

// The start tone of the other index of cooperation alternates at 675 Hz.
TEST_F(DecodeCommand, TheStartToneTellsTheIndexOfCooperation) {
    constexpr uint32_t rate = DEMO_SAMPLE_RATE_HZ;
    // There are 2 x 675 half periods in a second, black in the even ones and white in the odd.
    // Multiplying before dividing keeps the fraction that integer division would lose: 1350 / rate
    // alone is 0.
    std::vector<float> samples = fm_tone(rate, 5, [](size_t i) { return (i * 2 * 675 / rate) % 2 == 0 ? BLACK_HZ : WHITE_HZ; });
    DemoTransmitter transmitter(240, std::nullopt);
    // The demo's own start tone says IOC 576, so it is left out and the one made above takes its
    // place.
    const std::vector<float> rest = demo_parts(transmitter, {DemoPart::phasing, DemoPart::chart, DemoPart::stop_tone});
    samples.insert(samples.end(), rest.begin(), rest.end());
    write_wav(path("ioc288.wav"), rate, samples);
    // No --width is given, so that the index of cooperation sets the width.
    const RunResult run = decode({path("ioc288.wav"), "--lpm", "240", "-o", path("chart.png")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("start tone 675 Hz, IOC 288"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", 960 lines,"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(stop tone)"), std::string::npos) << run.err;
    // Square pixels at IOC 288: pi x 288 a line.
    int width = 0;
    int lines = 0;
    read_gray_png(path("chart.png"), width, lines);
    EXPECT_EQ(width, 905);
    EXPECT_EQ(lines, 960);
}

}  // namespace
