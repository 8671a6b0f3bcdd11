// Many recordings at once, and the names and times of what comes out: charts
// named after their recording, timed as offsets into it, never over another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "decode/decode_run.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;
using demo::DemoPart;

// Writes recordings made from the demo and decodes them at the speed they were sent, so that each
// whole chart comes out 960 lines long.
class DecodeBatch : public DecodeRun {
protected:
    // Hides the decode of DecodeRun and hands it the speed of the recordings and the width that
    // read_decoded_chart expects.
    RunResult decode(const std::vector<std::string>& args) const {
        return DecodeRun::decode(args, {"--lpm", "240", "--width", "640"});
    }
    // One whole transmission at 240 lines a minute, `times` over.
    void write_recording(const std::string& name, int times = 1) const {
        demo::DemoTransmitter transmitter(240, std::nullopt);
        const std::vector<float> one = demo_parts(
            transmitter, {DemoPart::start_tone, DemoPart::phasing, DemoPart::chart, DemoPart::stop_tone, DemoPart::black});
        std::vector<float> samples;
        for (int i = 0; i < times; ++i) {
            // The transmission is rendered once and its samples repeated, so each copy is the same
            // chart.
            samples.insert(samples.end(), one.begin(), one.end());
        }
        // Names such as rec/a.wav need their directory before the file can be written.
        fs::create_directories(fs::path(path(name)).parent_path());
        write_wav(path(name), demo::DEMO_SAMPLE_RATE_HZ, samples);
    }
};

TEST_F(DecodeBatch, ChartsAreNamedAfterTheRecordingAndNeverOverAnother) {
    write_recording("station.wav", 2);
    const RunResult first = decode({path("station.wav"), "--keep-going", "--out-dir", path("charts/today")});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(files_in(path("charts/today")), (std::vector<std::string>{"station-2.png", "station.png"}));
    // Offsets into the recording, not a date its file happens to carry.
    EXPECT_NE(first.err.find("chart 1: start +0:00:00 (start tone 300 Hz, IOC 576), stop +0:04:"), std::string::npos)
        << first.err;
    EXPECT_EQ(first.err.find("UTC"), std::string::npos) << first.err;
    const std::string kept = contents(path("charts/today/station.png"));

    // The same command again: both names are taken, so the new charts get a .1 before the
    // extension, and the bytes of the first station.png must not have changed.
    const RunResult again = decode({path("station.wav"), "--keep-going", "--out-dir", path("charts/today")});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(files_in(path("charts/today")),
              (std::vector<std::string>{"station-2.1.png", "station-2.png", "station.1.png", "station.png"}));
    EXPECT_EQ(contents(path("charts/today/station.png")), kept);
    EXPECT_EQ(read_decoded_chart(path("charts/today/station.1.png")).lines, 960);

    // -o names the file: it is replaced.
    std::ofstream(path("named.png")) << "an older chart";
    // The recording holds two transmissions, but without --keep-going one chart comes of it, 960
    // lines long.
    ASSERT_EQ(decode({path("station.wav"), "-o", path("named.png")}).exit_status, 0);
    EXPECT_EQ(read_decoded_chart(path("named.png")).lines, 960);
}

TEST_F(DecodeBatch, EveryRecordingOfADirectoryAndTheFailuresCounted) {
    for (const char* name : {"rec/a.wav", "rec/b.WAV", "rec/c.wav"}) {
        write_recording(name);
    }
    std::ofstream(path("rec/notes.txt")) << "not a recording, and not taken for one\n";
    std::ofstream(path("rec/broken.wav")) << "these are notes, not audio\n";
    std::ofstream(path("torn.wav")) << "nor this\n";

    // Four recordings count: .WAV is taken like .wav, broken.wav is tried and fails, and notes.txt
    // is passed over. One bad file does not keep the other three from their charts.
    const RunResult run = decode({path("rec"), "--out-dir", path("out"), "-j", "2"});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(files_in(path("out")), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        EXPECT_EQ(read_decoded_chart(path("out/") + name).lines, 960) << name;
    }
    // Each recording numbers its charts from 1.
    EXPECT_EQ(count_of(run.err, "chart 1: "), 3) << run.err;
    EXPECT_NE(run.err.find("broken.wav"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("zelkora decode: 1 of 4 recordings failed\n"), std::string::npos) << run.err;
    // Off a terminal, no progress is shown.
    EXPECT_EQ(run.err.find("progress"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;

    // The exit status follows the number of recordings that failed: 1 above, 2 here.
    const RunResult two_failed = decode({path("rec/a.wav"), path("rec/broken.wav"), path("torn.wav"), "--out-dir", path("out2")});
    EXPECT_EQ(two_failed.exit_status, 2) << two_failed.err;
    EXPECT_EQ(files_in(path("out2")), std::vector<std::string>{"a.png"});
}

TEST_F(DecodeBatch, OnATerminalEachRecordingHasAProgressLine) {
    // A trial run of script(1) with the same switches tells whether it is there and can open a
    // terminal.
    if (std::system("script -qec true /dev/null >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) cannot give the decoder a terminal here";
    }
    write_recording("rec/a.wav");
    write_recording("rec/b.wav");
    const std::string shown = path("shown.txt");
    // script runs the decoder on a terminal of its own and copies what it shows to standard
    // output, which goes to shown.txt; -e hands back the decoder's exit status for the check
    // below. The paths stand unquoted inside the command, so the drive's path must hold no blanks
    // or shell characters.
    const std::string command = std::string("script -qec \"") + ZELKORA_BINARY + " decode " + path("rec") +
                                " --out-dir " + path("out") + " --lpm 240 --drive " + path("") + "\" /dev/null >" + shown;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string screen = contents(shown);
    // A percent sign and two blanks are how progress_line ends the percentage.
    EXPECT_NE(screen.find("%  "), std::string::npos) << screen;
    EXPECT_NE(screen.find(path("rec/a.wav")), std::string::npos) << screen;
    EXPECT_NE(screen.find(path("rec/b.wav")), std::string::npos) << screen;
    EXPECT_EQ(files_in(path("out")), (std::vector<std::string>{"a.png", "b.png"}));
}

// More jobs than open files allow: every recording is still tried (each holds no fax, which is no failure).
TEST_F(DecodeBatch, MoreJobsThanTheOpenFilesAllowWaitTheirTurn) {
    constexpr int RECORDINGS = 40;
    for (int i = 0; i < RECORDINGS; ++i) {
        fs::create_directories(path("quiet"));
        write_wav(path("quiet/q" + std::to_string(100 + i) + ".wav"), 8000, std::vector<float>(8000));
    }
    const RunResult run = run_program_in_shell(
        {"decode", path("quiet"), "--out-dir", path("out"), "-j", "1024", "--drive", drive.dir().string()},
        {"ulimit -n 24;", "</dev/null", ""});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err.find("cannot start"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("failed"), std::string::npos) << run.err;
    EXPECT_EQ(count_of(run.err, "no fax found"), RECORDINGS) << run.err;
}

// Stopped while its decoders were under way: the recordings they had not read to the end are not done.
TEST_F(DecodeBatch, RecordingsCutShortByAnInterruptAreNotDone) {
    write_recording("long/a.wav", 6);
    write_recording("long/b.wav", 6);
    const std::string err = path("err");
    const std::string command = "(" + std::string(ZELKORA_BINARY) + " decode " + path("long") + " -j 2 --keep-going --lpm 240 --width 640 --out-dir " +
                                path("out") + " --drive " + drive.dir().string() + " 2>" + err +
                                " & pid=$!; for i in $(seq 600); do grep -q 'chart 1:' " + err +
                                " && break; sleep 0.02; done; kill -TERM $pid; wait $pid; echo $? >" + path("status") + ")";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string said = contents(err);
    if (count_of(said, "chart 6: ") > 0) {
        GTEST_SKIP() << "a decoder read its recording to the end before the interrupt: " << said;
    }
    EXPECT_EQ(contents(path("status")), "2\n") << said;
    EXPECT_NE(said.find("2 of 2 recordings failed"), std::string::npos) << said;
    EXPECT_NE(said.find(path("long/a.wav") + " was interrupted before its end"), std::string::npos) << said;
    EXPECT_NE(said.find(path("long/b.wav") + " was interrupted before its end"), std::string::npos) << said;
}

// Two recordings of one name in two directories give x.png and x.1.png: each line says which came from which.
TEST_F(DecodeBatch, EachChartsLineNamesItsRecording) {
    write_recording("a/x.wav");
    write_recording("b/x.wav");
    write_recording("c/two\nlines.wav");
    const RunResult run = decode({path("a/x.wav"), path("b/x.wav"), path("c/two\nlines.wav"), "--out-dir", path("out"), "-j", "1"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // A chart's name keeps no control character of its recording's.
    EXPECT_EQ(files_in(path("out")), (std::vector<std::string>{"two_lines.png", "x.1.png", "x.png"}));
    EXPECT_NE(run.err.find(path("a/x.wav") + ": chart 1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(path("b/x.wav") + ": chart 1: "), std::string::npos) << run.err;
    const size_t second = run.err.find(path("b/x.wav") + ": chart 1: ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_TRUE(run.err.substr(second, run.err.find('\n', second) - second).ends_with("file " + path("out/x.1.png")))
        << run.err;
    // A newline in a name is told as \n, so that every chart keeps one line.
    EXPECT_NE(run.err.find(path("c/two") + "\\nlines.wav: chart 1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("file " + path("out/two_lines.png") + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(line_count(run.err), 3) << run.err;
}

struct BatchRefusal {
    std::vector<std::string> args;
    std::string says;
};

TEST_F(DecodeBatch, WhatABatchCannotDoIsSaidInOneLine) {
    write_recording("a.wav");
    fs::create_directory(path("empty"));
    // Naming a.wav twice makes a batch of two without a second file. demo:240 is a source the
    // decoder knows but not a recording, so a batch refuses it.
    const BatchRefusal refusals[] = {
        {{path("a.wav"), "demo:240"}, "a batch decodes recordings, not 'demo:240'"},
        {{path("a.wav"), path("a.wav"), "-o", path("x.png")}, "-o names one chart; a batch writes several"},
        {{path("empty")}, "no recording in " + path("empty")},
        {{path("a.wav"), path("a.wav"), "-j", "0"}, "-j needs a number of recordings at once from 1 to 1024"},
    };
    for (const BatchRefusal& refusal : refusals) {
        const RunResult run = decode(refusal.args);
        EXPECT_EQ(run.exit_status, 2) << refusal.says;
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(refusal.says), std::string::npos) << run.err;
    }
    // A refusal comes before any output: neither x.png nor a chart of a.wav may be there.
    EXPECT_EQ(files_in(drive.dir()), (std::vector<std::string>{"a.wav", "empty"}));
}

}  // namespace
