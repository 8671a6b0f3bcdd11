// The program in a real window, on a virtual X display when one can be had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/program_test.hpp"

namespace {

class WindowRun : public ProgramTest {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no Xvfb on this machine";
        }
        display_ = 90 + static_cast<int>(std::random_device{}() % 400);
        const std::string start = "Xvfb :" + std::to_string(display_) +
                                  " -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & echo $! >" +
                                  path("xvfb.pid");
        ASSERT_EQ(std::system(start.c_str()), 0);
        const std::filesystem::path socket = "/tmp/.X11-unix/X" + std::to_string(display_);
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!std::filesystem::exists(socket)) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }
    void TearDown() override {
        const std::string stop = "kill $(cat " + path("xvfb.pid") + ") 2>/dev/null";
        [[maybe_unused]] const int ignored = std::system(stop.c_str());
    }
    int display_ = 0;
};

TEST_F(WindowRun, OpensItsWindowAndEndsInOrderWhenClosed) {
    // The terminal's signal closes the window as the window manager would.
    const std::string command = "DISPLAY=:" + std::to_string(display_) +
                                " timeout --preserve-status -s TERM 4 " + ZELKORA_BINARY +
                                " --input demo --drive " + drive.dir().string() + " >" + path("out") +
                                " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(drive.read("zelkora.cfg").size(), 25u) << "closing writes the configuration";
}

}  // namespace
