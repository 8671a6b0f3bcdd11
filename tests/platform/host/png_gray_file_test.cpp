/*
 * Writes gray pictures to a temporary directory and checks both outcomes: a good write reads back
 * pixel for pixel, and a failed one returns false with a one-line reason. In both cases the
 * directory is listed afterwards, so a leftover temporary or half-written file would show.
 */
#include "platform/host/png_gray_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/png_read.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PngGrayFile, WritesThePictureAndNothingBeside) {
    TempDrive drive;
    std::vector<uint8_t> pixels(7 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 12);
    }
    // The target exists beforehand, so the write has to replace it. The listing at the end must
    // still hold this one name.
    std::ofstream(drive.dir() / "chart.png") << "an older chart";
    std::string error;
    ASSERT_TRUE(write_gray_png((drive.dir() / "chart.png").string(), pixels, 7, 3, error)) << error;
    int w = 0;
    int h = 0;
    EXPECT_EQ(read_gray_png((drive.dir() / "chart.png").string(), w, h), pixels);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(names_in(drive.dir()), std::vector<std::string>{"chart.png"});
}

// A write that cannot be done says why in one line and leaves what was there as it was.
TEST(PngGrayFile, AFailedWriteLeavesNothingPartial) {
    TempDrive drive;
    fs::create_directory(drive.dir() / "taken");
    // Sixteen pixels fill 4 x 4 exactly, so the first two cases can fail only by their target.
    // Width 5 needs 20.
    const std::vector<uint8_t> pixels(16, 200);
    struct FailureCase {
        fs::path target;
        int width;
    };
    const FailureCase cases[] = {
        {drive.dir() / "missing" / "chart.png", 4},
        {drive.dir() / "taken", 4},
        {drive.dir() / "short.png", 5},  // more pixels asked for than given
    };
    for (const FailureCase& c : cases) {
        std::string error;
        EXPECT_FALSE(write_gray_png(c.target.string(), pixels, c.width, 4, error)) << c.target;
        EXPECT_NE(error.find(c.target.string()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(names_in(drive.dir()), std::vector<std::string>{"taken"}) << c.target;
        EXPECT_TRUE(fs::is_empty(drive.dir() / "taken"));
    }
}

}  // namespace
