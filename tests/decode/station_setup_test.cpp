// From the decoder to the interactive receiver: the setup it writes tunes the
// receiver to the station at once when U loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fax_standard.hpp"
#include "decode/station_setup.hpp"
#include "files/setup_file.hpp"
#include "support/program_run.hpp"
#include "support/program_test.hpp"

namespace {

using StationSetup = ProgramTest;

const std::string START = "key Space\nwait 100\n";

TEST_F(StationSetup, TheReceiverLoadsWhatTheDecoderFound) {
    // A station whose clock runs fast: a slant to correct, not the default's 0.
    const RunResult decoded = run_program({"decode", "demo:240:ppm=100", "--lpm", "240", "--width", "640", "-o",
                                           path("chart.png"), "--write-setup", path("GYA.DAT"), "--drive",
                                           drive.dir().string()},
                                          "");
    ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
    EXPECT_NE(decoded.err.find(", setup " + path("GYA.DAT") + "\n"), std::string::npos) << decoded.err;
    const std::vector<uint8_t> written = drive.read("GYA.DAT");
    const std::optional<SetupValues> setup = decode_setup(written);
    ASSERT_TRUE(setup) << "not a setup file";
    EXPECT_NE(decoded.err.find("image_adjust " + std::to_string(setup->image_adjust) + " "), std::string::npos)
        << decoded.err;
    EXPECT_NE(setup->image_adjust, 0);
    EXPECT_EQ(setup->lpm, 240);
    EXPECT_EQ(setup->page_wrap, 0);

    // U and the first setup listed, then W: the receiver writes back every value it took.
    const RunResult loaded = run(START + "key u\nwait 300\nkey F1\nwait 1000\nkey Esc\nwait 100\n" + snap("menu.png") +
                                 "key w\ntype copy\nkey Enter\nwait 1000\nkey Esc\n");
    ASSERT_EQ(loaded.exit_status, 0) << loaded.err;
    EXPECT_TRUE(text_at(screen("menu.png"), 0, 190, " Current LPM : 240    Page wrapping OFF"));
    EXPECT_TRUE(text_at(screen("menu.png"), 0, 210, " Current setup : GYA.DAT"));
    EXPECT_EQ(drive.read("COPY.DAT"), written);
}

TEST(StationSetupValues, EdgesTheReceiverCanTake) {
    struct EdgeCase {
        decode::ToneEdges tones;
    };
    // Usual tones, tones beyond the receiver's periods either way, and tones almost one.
    const EdgeCase cases[] = {{{1500, 2300}}, {{500, 4000}}, {{1100, 1150}}, {{2900, 3000}}};
    for (const EdgeCase& c : cases) {
        const SetupValues setup = decode::station_setup(c.tones, -40, 120);
        EXPECT_GE(setup.white_edge, SHORTEST_PERIOD) << c.tones.black_hz;
        EXPECT_LT(setup.white_edge, setup.black_edge) << c.tones.black_hz;
        EXPECT_LE(setup.black_edge, LONGEST_PERIOD) << c.tones.black_hz;
        EXPECT_EQ(setup.image_adjust, -40);
    }
}

TEST(StationSetupValues, OnlyANameTheLoaderLists) {
    for (const char* name : {"GYA.DAT", "dir/gya.dat", "A.Dat", "NORTHWD1.DAT"}) {
        EXPECT_EQ(decode::setup_name_fault(name), "") << name;
    }
    for (const char* name : {"GYA.DAT.png", "gya", ".DAT", "dir/", "NORTHWOOD.DAT", "GY-A.DAT", "G A.DAT", "GYÄ.DAT"}) {
        EXPECT_NE(decode::setup_name_fault(name), "") << name;
    }
}

// A bare name goes where U looks: into the drive given, else the current
// directory, and the chart's line says where in full.
TEST_F(StationSetup, ABareNameIsWrittenIntoTheDriveAndToldInFull) {
    const std::string chart = path("chart.png");
    const RunResult into_drive = run_program(
        {"decode", "demo:240", "--lpm", "240", "--width", "640", "-o", chart, "--write-setup", "GYA.DAT", "--drive",
         drive.dir().string()},
        "");
    ASSERT_EQ(into_drive.exit_status, 0) << into_drive.err;
    EXPECT_TRUE(drive.exists("GYA.DAT"));
    EXPECT_NE(into_drive.err.find(", setup " + path("GYA.DAT") + "\n"), std::string::npos) << into_drive.err;

    std::filesystem::create_directory(path("here"));
    const RunResult here = run_program_in_shell(
        {"decode", "demo:240", "--lpm", "240", "--width", "640", "-o", chart, "--write-setup", "HERE.DAT"},
        {"cd " + shell_quoted(path("here")) + " &&", "</dev/null", ""});
    ASSERT_EQ(here.exit_status, 0) << here.err;
    EXPECT_TRUE(drive.exists("here/HERE.DAT"));
    EXPECT_NE(here.err.find(", setup " + path("here/HERE.DAT") + "\n"), std::string::npos) << here.err;
}

}  // namespace
