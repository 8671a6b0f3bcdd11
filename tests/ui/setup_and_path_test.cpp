// The setup utility ("/s") and the C command, driven from scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/program_test.hpp"

namespace {

using SetupUtility = ProgramTest;
using PathCommand = ProgramTest;

constexpr TextStyle SMALL = {};
constexpr TextStyle LARGE_CENTRED = {0, 0, 2, 1, 2};

// Builds a script that presses the same key several times; zero times gives an empty string.
std::string repeat(const std::string& line, int times) {
    std::string lines;
    for (int i = 0; i < times; ++i) {
        lines += line;
    }
    return lines;
}

// The marker stands under bar position p: a close-dot box from 40p to 40p + 39.
bool marker_at(const Screen& s, int p) {
    const int left = 40 * p;
    // The outline must be complete. The inside must be neither all 15 nor all 0, since a dotted
    // fill mixes the two; a solid or an empty box is no marker.
    return s.all(left, 155, left + 39, 155, 15) && s.all(left, 165, left + 39, 165, 15) &&
           s.all(left, 155, left, 165, 15) && s.all(left + 39, 155, left + 39, 165, 15) &&
           !s.all(left + 1, 156, left + 38, 164, 15) && !s.all(left + 1, 156, left + 38, 164, 0);
}

// Bars stand in order of falling level, so a bar's position is 15 minus its level, and the utility
// opens with level 7 selected.
TEST_F(SetupUtility, ScreenWithItsPanelAndTheMarkerUnderLevelSeven) {
    const RunResult r = run(snap("setup.png"), {"/s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("setup.png");
    EXPECT_TRUE(text_at(s, 320, 410, "SETUP UTILITY", LARGE_CENTRED, 15));
    EXPECT_TRUE(s.all(0, 430, 639, 430, 15));
    EXPECT_EQ(s.colour(1, 431), 2);
    EXPECT_TRUE(s.all(2, 432, 637, 432, 15));
    EXPECT_TRUE(text_at(s, 8, 435, "<F1> to change serial port, <F2> to swap IRQ number.", SMALL, 15));
    EXPECT_TRUE(text_at(s, 312, 450, " <Up>/<Down> to adjust its brightness.", SMALL, 15));
    EXPECT_TRUE(text_at(s, 328, 465, " <Esc> to continue without save.", SMALL, 15));
    EXPECT_TRUE(marker_at(s, 8)) << "level 7 is bar position 8, x = 320..359";
    // x = 100 lies in bar position 2, which is colour 13. The strip starts below row 154, where
    // the bar itself still shows.
    EXPECT_EQ(s.colour(100, 160), 0) << "white strip across the selectable bars";
    EXPECT_EQ(s.colour(100, 154), 13);
}

// Levels 1 to 14 can be selected. From position 8, seven steps left reach position 1, which is
// level 14; one more wraps round to position 14, and a step right returns.
TEST_F(SetupUtility, SelectionWrapsAtBothEnds) {
    const RunResult r = run(repeat("key Left\n", 7) + snap("level14.png") + "key Left\n" +
                                snap("level1.png") + "key Right\n" + snap("back14.png"),
                            {"/s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(marker_at(screen("level14.png"), 1));
    EXPECT_TRUE(marker_at(screen("level1.png"), 14));
    EXPECT_TRUE(marker_at(screen("back14.png"), 1));
}

// A level may become equal to its neighbour but not pass it. Six steps right select level 1, and
// seven Ups take it from 56 to the 63 of level 0, so the eighth is refused. Thirteen steps left
// select level 14, and four Downs take it from 4 to the 0 of level 15, so the fifth is refused.
TEST_F(SetupUtility, BrightnessStepsStopAtTheNeighboursWithOneChirp) {
    const RunResult r = run(repeat("key Right\n", 6) + repeat("key Up\n", 7) + "key Up\nwait 200\n" +
                                repeat("key Left\n", 13) + repeat("key Down\n", 4) +
                                "key Down\nwait 200\nkey Enter\n",
                            {"/s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<uint8_t> cfg = drive.read("zelkora.cfg");
    ASSERT_EQ(cfg.size(), 25u);
    // The brightness table starts at byte 2, so level n is found at 2 + n.
    EXPECT_EQ(cfg[2 + 1], 63);
    EXPECT_EQ(cfg[2 + 14], 0);
    // Level 7 was passed over on the way but not adjusted, so it keeps its default.
    EXPECT_EQ(cfg[2 + 7], 32);
    // One chirp for each refused step, not the three of a wrong key.
    EXPECT_EQ(tones(), chirps(2));
}

TEST_F(SetupUtility, PortAndInterruptKeys) {
    // F1 goes round the ports: 3 after the first press, and back at 2 after four. F2 then swaps
    // the interrupt, so byte 0 keeps its default while byte 1 goes from 1 to 0. Enter saves.
    const RunResult r = run("key F1\n" + snap("com3.png") + "key F1\nkey F1\nkey F1\nkey F2\n" +
                                "key Enter\n",
                            {"/s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen com3 = screen("com3.png");
    EXPECT_TRUE(text_at(com3, 272, 335, "3: at addr. 03E", SMALL, 15));
    // The interrupt shown follows the port: 4 with port 3, where port 2 came with 3.
    EXPECT_TRUE(text_at(com3, 592, 335, "4", SMALL, 15));
    const std::vector<uint8_t> cfg = drive.read("zelkora.cfg");
    ASSERT_GE(cfg.size(), 2u);
    EXPECT_EQ(cfg[0], 2);
    EXPECT_EQ(cfg[1], 0);
}

TEST_F(SetupUtility, OtherKeysSoundThreeChirpsAndChangeNothing) {
    // Three wrong keys, each given time to finish its three chirps. Enter saves, so the file shows
    // that none of them changed a setting.
    const RunResult r = run("key a\nwait 500\nkey Tab\nwait 500\nkey Backspace\nwait 500\nkey Enter\n", {"/s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(tones(), chirps(9));
    const std::vector<uint8_t> cfg = drive.read("zelkora.cfg");
    const std::vector<uint8_t> defaults = {2, 1, 63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0,
                                           0, 0, 'n', 'o', 'n', 'e', 0};
    EXPECT_EQ(cfg, defaults);
}

TEST_F(SetupUtility, RunsOnlyWhenTheSwitchIsGiven) {
    struct ArgsCase {
        std::vector<std::string> args;
        bool setup;
    };
    const ArgsCase cases[] = {
        {{}, false}, {{"/s"}, true}, {{"/S"}, true},
    };
    for (const ArgsCase& c : cases) {
        const RunResult r = run(snap("first.png"), c.args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const Screen s = screen("first.png");
        EXPECT_EQ(text_at(s, 320, 410, "SETUP UTILITY", LARGE_CENTRED, 15), c.setup)
            << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(text_at(s, 320, 410, "Press any key to continue", LARGE_CENTRED, 15), !c.setup);
    }
}

// Leaving the utility, even without saving, goes on to the normal start instead of ending the
// program.
TEST_F(SetupUtility, TitleFollowsWhenTheUtilityIsLeft) {
    const RunResult r = run("key Esc\n" + snap("title.png"), {"/s"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("title.png"), 320, 410, "Press any key to continue", LARGE_CENTRED, 15));
}

std::string path_shown(const std::string& shown) { return "Path is : " + shown; }

// Each entry is made in one visit to the command and read back in a second one, which shows the
// path in capitals and closed by a backslash.
TEST_F(PathCommand, EntriesAndWhatTheyGive) {
    // Created in small letters, so the entries in capitals succeed only if the drive ignores case.
    std::filesystem::create_directory(drive.dir() / "fax");
    struct PathCase {
        const char* typed;
        const char* image_path;
    };
    // Enter alone selects the root. A path typed without a drive letter is shown without one, too.
    const PathCase cases[] = {
        {"", "C:\\"},
        {"c:\\fax\\", "C:\\FAX\\"},
        {"C:\\FAX", "C:\\FAX\\"},
        {"\\FAX", "\\FAX\\"},
    };
    for (const PathCase& c : cases) {
        const std::string typed = *c.typed ? "type " + std::string(c.typed) + "\n" : "";
        const RunResult r = run("key Space\nkey c\n" + typed + "key Enter\nkey Esc\nkey c\n" + snap("path.png"));
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const Screen s = screen("path.png");
        EXPECT_TRUE(text_at(s, 8, 197, path_shown(c.image_path), SMALL, 15)) << "typed " << c.typed;
        EXPECT_TRUE(text_at(s, 8, 225, "New Path :", SMALL, 15));
        EXPECT_TRUE(tones().empty()) << "typed " << c.typed;
    }
}

// No directory of that name is made, so the entry is refused with three chirps. The next visit
// must show the root and not the rejected path.
TEST_F(PathCommand, InvalidPathFallsBackToTheWorkingDirectory) {
    const RunResult r = run("key Space\nkey c\ntype c:\\nope\nkey Enter\nwait 500\n" + snap("error.png") +
                            "key Space\nkey Esc\nkey c\n" + snap("path.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("error.png"), 8, 197, "Error !!! Invalid path.", SMALL, 15));
    EXPECT_TRUE(text_at(screen("path.png"), 8, 197, path_shown("C:\\"), SMALL, 15));
    EXPECT_EQ(tones(), chirps(3));
}

TEST_F(PathCommand, EscKeepsTheImageDirectory) {
    // Gives a start value other than the root, so that keeping it can be told from falling back to
    // C:. Nothing creates the directory here; the path is shown all the same, with the closing
    // backslash added.
    setenv("ZK_PATH", "C:\\CHARTS", 1);
    // The first Esc drops the typed D, the second brings the menu back for another look at the
    // path.
    const RunResult r = run("key Space\nkey c\ntype D\nkey Esc\nkey Esc\nkey c\n" + snap("path.png"));
    unsetenv("ZK_PATH");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("path.png"), 8, 197, path_shown("C:\\CHARTS\\"), SMALL, 15));
}

}  // namespace
