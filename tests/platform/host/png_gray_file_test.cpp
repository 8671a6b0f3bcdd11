#include "platform/host/png_gray_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/png_read.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The texts are those of the name the picture takes: a name found taken is passed over before they are made.
TEST(PngGrayFile, ANewFilesTextsAreThoseOfTheNameItTakes) {
    TempDrive drive;
    std::ofstream(drive.dir() / "chart.png") << "an older chart";
    const std::vector<uint8_t> pixels(6 * 2, 128);
    std::vector<std::string> asked;
    const auto path_at = [&](int attempt) {
        return (drive.dir() / (attempt == 0 ? "chart.png" : "chart." + std::to_string(attempt) + ".png")).string();
    };
    const auto texts_for = [&](const std::string& path) {
        asked.push_back(path);
        return std::vector<PngText>{{"Title", fs::path(path).filename().string()}, {"zelkora:product", "Pr\xc3\xa9vision"}};
    };
    std::string path;
    std::string error;
    ASSERT_TRUE(write_new_gray_png(path_at, pixels, 6, 2, path, error, texts_for)) << error;
    EXPECT_EQ(path, path_at(1));
    EXPECT_EQ(asked, std::vector<std::string>{path_at(1)});
    const std::string png = bytes_of(path);
    EXPECT_NE(png.find("tEXtTitle\0chart.1.png"s), std::string::npos);
    // Beyond ASCII, UTF-8 goes in an international chunk, uncompressed, of no language.
    EXPECT_NE(png.find("iTXtzelkora:product\0\0\0\0\0Pr\xc3\xa9vision"s), std::string::npos);
    int w = 0;
    int h = 0;
    EXPECT_EQ(read_gray_png(path, w, h), pixels);
    EXPECT_EQ(bytes_of(drive.dir() / "chart.png"), "an older chart");
}

}  // namespace
