/*
 * Checks that leaving the setup utility with Esc keeps com_port at 3 in memory but writes no
 * configuration file, while leaving it with Enter writes one.
 */
#include "ui/title_screen.hpp"

#include <gtest/gtest.h>

#include "core/state.hpp"
#include "support/screen_test.hpp"
#include "support/temp_drive.hpp"

namespace {

using TitleScreen = ScreenTest;

TEST_F(TitleScreen, SetupUtilityLeftWithEscWritesNothingAndKeepsTheChanges) {
    TempDrive drive;
    store_credit_characters();
    press("F1");
    press("Esc");
    setup_utility();
    EXPECT_EQ(com_port, 3);
    EXPECT_FALSE(drive.exists("zelkora.cfg"));
    press("Enter");
    setup_utility();
    EXPECT_TRUE(drive.exists("zelkora.cfg"));
}

}  // namespace
