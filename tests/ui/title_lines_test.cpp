// What the screen does not show in numbers, the window's title tells: the
// edges in T, the settings in R, the file that S wrote or why it did not.
// Headless, the same lines come on standard error, read here from a script's run.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_test.hpp"

namespace {

using TitleLines = ProgramTest;

const std::string START = "key Space\nwait 100\n";

std::vector<std::string> titles(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Zelkora")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(TitleLines, TuningTellsBothEdgesInTicksAndHertz) {
    // Left lengthens both periods by 10 ticks; Down picks the black edge, which Right shortens alone.
    const RunResult r = run(START + "key t\nwait 300\nkey Left\nwait 200\nkey Down\nwait 100\nkey Right\nwait 200\n"
                                    "key Esc\nwait 200\n",
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> expected = {
        "Zelkora - Tuning both edges: black 920 ticks (1297 Hz), white 628 ticks (1900 Hz)",
        "Zelkora - Tuning both edges: black 930 ticks (1283 Hz), white 638 ticks (1870 Hz)",
        "Zelkora - Tuning black edge: black 930 ticks (1283 Hz), white 638 ticks (1870 Hz)",
        "Zelkora - Tuning black edge: black 920 ticks (1297 Hz), white 638 ticks (1870 Hz)",
        "Zelkora",
    };
    EXPECT_EQ(titles(r.err), expected) << r.err;
}

TEST_F(TitleLines, ReceptionTellsSpeedSlantWrappingAndSource) {
    const RunResult r = run(START + "key r\nwait 500\nkey F1\nwait 100\nkey Left\nwait 100\nkey KP-\nwait 100\n"
                                    "key w\nwait 100\nkey F4\nwait 300\nkey Esc\nwait 100\nkey Esc\n",
                            {"--input", "demo:120"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> expected = {
        "Zelkora - Receiving 120 LPM, image_adjust 0, page wrapping OFF, from demo:120",
        "Zelkora - Receiving 180 LPM, image_adjust 0, page wrapping OFF, from demo:120",
        "Zelkora - Receiving 180 LPM, image_adjust 100, page wrapping OFF, from demo:120",
        "Zelkora - Receiving 180 LPM, image_adjust 95, page wrapping OFF, from demo:120",
        "Zelkora - Receiving 180 LPM, image_adjust 95, page wrapping ON, from demo:120",
        "Zelkora - setup not updated: no setup file name (U loads one, W in the main menu writes one)",
        "Zelkora",
    };
    EXPECT_EQ(titles(r.err), expected) << r.err;
}

TEST_F(TitleLines, SaveTellsTheFileWrittenOrWhyNot) {
    // A directory where the picture would go: the save fails, and says why.
    std::filesystem::create_directory(path("TAKEN.FAX"));
    const RunResult r = run(START + "key r\nwait 500\nkey Esc\nwait 100\nkey Esc\nwait 100\n"
                                    "key s\ntype pic\nkey Enter\nwait 1000\nkey Esc\nwait 100\n"
                                    "key s\ntype taken\nkey Enter\nwait 1000\nkey Esc\nwait 100\n"
                                    "key s\nwait 100\nkey Esc\nwait 100\n",
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> said = titles(r.err);
    ASSERT_EQ(said.size(), 5u) << r.err;
    EXPECT_EQ(said[2], "Zelkora - image written: C:\\PIC.FAX (drive C: is " + drive.dir().string() + ")");
    EXPECT_TRUE(drive.exists("PIC.FAX"));
    EXPECT_EQ(said[3].rfind("Zelkora - image not written: C:\\TAKEN.FAX: ", 0), 0u) << said[3];
    EXPECT_GT(said[3].size(), std::string("Zelkora - image not written: C:\\TAKEN.FAX: ").size()) << "no reason given";
    EXPECT_EQ(said[4], "Zelkora - image not written: no name given");
}

TEST_F(TitleLines, ExportAndSetupTellTheirFiles) {
    const RunResult r = run(START + "key p\ntype pic\nkey Enter\nwait 3000\nkey Esc\nwait 100\n"
                                    "key w\ntype gya\nkey Enter\nwait 1000\nkey Esc\nwait 100\n",
                            {"--input", "demo"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> expected = {
        "Zelkora - PCX picture written: C:\\PIC.pcx (drive C: is " + drive.dir().string() + ")",
        "Zelkora - setup written: GYA.DAT (drive C: is " + drive.dir().string() + ")",
    };
    EXPECT_EQ(titles(r.err), expected) << r.err;
    EXPECT_TRUE(drive.exists("PIC.pcx"));
    EXPECT_TRUE(drive.exists("GYA.DAT"));
}

// A receiver program that sends no datagram: the program listens to time alone.
TEST_F(TitleLines, ASourceThatGivesNothingIsToldAsNoInput) {
    std::random_device random;
    const std::string port = std::to_string(20000 + random() % 40000);
    const RunResult r = run(START + "key t\nwait 2500\nkey Esc\nwait 100\n", {"--input", "udp:" + port});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> said = titles(r.err);
    ASSERT_GE(said.size(), 2u) << r.err;
    EXPECT_EQ(said[0], "Zelkora - Tuning both edges: black 920 ticks (1297 Hz), white 628 ticks (1900 Hz)");
    EXPECT_EQ(said[1], said[0] + " - no input");
    EXPECT_EQ(said.back(), "Zelkora - no input") << "the menu over a source that still gives nothing";
}

TEST_F(TitleLines, WithoutASourceTheTitleSaysNoInput) {
    const RunResult r = run(START);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    if (r.err.find("No sound card input") == std::string::npos) {
        GTEST_SKIP() << "a sound card answered on this machine";
    }
    ASSERT_FALSE(titles(r.err).empty()) << r.err;
    EXPECT_EQ(titles(r.err).front().rfind("Zelkora - no input", 0), 0u) << r.err;
}

}  // namespace
