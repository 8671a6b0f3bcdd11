// Start-up and the orderly end of the whole program, as a user meets them.
#include <gtest/gtest.h>

#include "support/program_test.hpp"

namespace {

using Startup = ProgramTest;

constexpr TextStyle SMALL = {};

TEST_F(Startup, WithoutADisplayTheProgramEndsWithAGraphicsError) {
    // SDL is held to its x11 driver while both display variables are unset, so it cannot fall back
    // to a driver that needs no display.
    const RunResult r = run_program({"--drive", drive.dir().string(), "--input", "demo"},
                                    "-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11");
    EXPECT_EQ(r.exit_status, 1);
    // Searching backwards from position 0 can match only at the very start, so the message must
    // begin with these words.
    EXPECT_EQ(r.err.rfind("Graphics error: ", 0), 0u) << r.err;
    EXPECT_FALSE(drive.exists("zelkora.cfg")) << "a failed start writes no configuration";
}

TEST_F(Startup, BadDriveAndUnknownSourceAreRefusedBeforeStartUp) {
    const RunResult no_drive = run_program({"--headless", "--script", "/dev/null", "--drive",
                                            path("missing")}, "");
    // Refused arguments end with status 2, unlike the 1 of a graphics failure, and the message
    // must name what was refused.
    EXPECT_EQ(no_drive.exit_status, 2);
    EXPECT_NE(no_drive.err.find("missing"), std::string::npos) << no_drive.err;
    const RunResult no_file = run("", {"--input", "file:" + path("nothing.wav")});
    EXPECT_EQ(no_file.exit_status, 2);
    EXPECT_NE(no_file.err.find("nothing.wav"), std::string::npos) << no_file.err;
    EXPECT_FALSE(drive.exists("zelkora.cfg"));
}

TEST_F(Startup, ADamagedConfigurationStartsWithTheDefaults) {
    // Three bytes where a whole file has 25. Neither the 9 nor the 7 may survive: the file found
    // after the run begins 2, 1.
    drive.write("zelkora.cfg", {9, 7, 99});
    const RunResult r = run(snap("title.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Screen s = screen("title.png");
    EXPECT_TRUE(text_at(s, 272, 335, "2: at addr. 02F", SMALL, 15));
    EXPECT_TRUE(text_at(s, 592, 335, "3", SMALL, 15));
    EXPECT_EQ(s.colour(50, 100), 14) << "the start-up gray table";
    const std::vector<uint8_t> cfg = drive.read("zelkora.cfg");
    ASSERT_EQ(cfg.size(), 25u);
    EXPECT_EQ(cfg[0], 2);
    EXPECT_EQ(cfg[1], 1);
}

TEST_F(Startup, TheEndOfTheScriptEndsTheProgramInOrder) {
    // A whole file: 2 + 16 + 2 + 5 = 25 bytes. It begins 3, 0 where the defaults begin 2, 1, so
    // finding it unchanged shows that the defaults did not replace it.
    drive.write("zelkora.cfg", {3, 0, 63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0, 0x01, 0x2C,
                                'n', 'o', 'n', 'e', 0});
    const RunResult r = run("key Space\nwait 100\n");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(drive.read("zelkora.cfg"),
              (std::vector<uint8_t>{3, 0, 63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0, 0x01,
                                    0x2C, 'n', 'o', 'n', 'e', 0}));
}

}  // namespace
