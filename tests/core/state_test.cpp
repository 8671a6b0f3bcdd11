/*
 * Runs init_image_path for a table of ZK_PATH values and checks the global image_path that each
 * one leaves. The program state is reset before each case, so that none starts from the path of
 * the one before.
 */
#include "core/state.hpp"
#include "program_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct PathCase {
    const char* zk_path;  // nullptr: not set
    const char* image_path;
};

TEST(ImagePath, FromTheEnvironmentOrTheWorkingDirectory) {
    // Twenty-six characters still fit here and gain a closing backslash, 27 in all; one more
    // letter falls back to the root of C:.
    const std::string twenty_six = "C:\\" + std::string(23, 'A');
    const std::string twenty_seven = twenty_six + "B";
    const PathCase cases[] = {
        {nullptr, "C:\\"},
        {"c:\\fax", "C:\\FAX\\"},
        {"C:\\FAX\\", "C:\\FAX\\"},
        {"", "\\"},
        {twenty_six.c_str(), nullptr},
        {twenty_seven.c_str(), "C:\\"},
    };
    for (const PathCase& c : cases) {
        reset_program_state();
        if (c.zk_path == nullptr) {
            unsetenv("ZK_PATH");
        } else {
            setenv("ZK_PATH", c.zk_path, 1);
        }
        init_image_path();
        const std::string expected = c.image_path ? c.image_path : twenty_six + "\\";
        EXPECT_EQ(std::string(image_path), expected) << "ZK_PATH=" << (c.zk_path ? c.zk_path : "(unset)");
    }
    unsetenv("ZK_PATH");
}

}  // namespace
