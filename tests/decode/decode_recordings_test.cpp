// The decoder on real off-air recordings, with everything found by itself:
// the start, the edges and the slant. Skipped where the recordings are not at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

struct RecordingCase {
    const char* file;
    int lines;  // as the recording's notes count them
};

constexpr int BAND_LINES = 40;

// Where the chart's left frame line stands in a band of lines: the darkest
// column near the left edge, refined to the centroid of its darkness.
double frame_column(const DecodedChart& chart, int first_line) {
    std::vector<double> darkness(static_cast<size_t>(chart.width), 0.0);
    for (int y = first_line; y < first_line + BAND_LINES; ++y) {
        for (int x = 0; x < chart.width; ++x) {
            darkness[static_cast<size_t>(x)] += chart.levels[static_cast<size_t>(y * chart.width + x)];
        }
    }
    constexpr int FIRST = 8;
    constexpr int LAST = 80;
    constexpr int REACH = 3;
    const int darkest = static_cast<int>(std::max_element(darkness.begin() + FIRST, darkness.begin() + LAST) - darkness.begin());
    const double floor = *std::min_element(darkness.begin() + darkest - REACH - 1, darkness.begin() + darkest + REACH + 2);
    double weight = 0;
    double moment = 0;
    for (int x = darkest - REACH; x <= darkest + REACH; ++x) {
        weight += darkness[static_cast<size_t>(x)] - floor;
        moment += (darkness[static_cast<size_t>(x)] - floor) * x;
    }
    return moment / weight;
}

class DecodeRecordings : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(DecodeRecordings, GiveStraightLegibleCharts) {
    const fs::path recording = fs::path(ZELKORA_SAMPLES_DIR) / GetParam().file;
    if (!fs::exists(recording)) {
        GTEST_SKIP() << "the off-air recordings are not here: " << recording;
    }
    TempDrive drive;
    const std::string out = (drive.dir() / "chart.png").string();
    const RunResult run = run_program({"decode", recording.string(), "--width", "640", "-o", out, "--drive", drive.dir().string()}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::printf("%s", run.err.c_str());
    EXPECT_NE(run.err.find("(from the phasing"), std::string::npos) << run.err;
    const DecodedChart chart = read_decoded_chart(out);
    EXPECT_NEAR(chart.lines, GetParam().lines, 6);
    // A chart: mostly white paper, with lines and lettering in black.
    const auto white = std::count(chart.levels.begin(), chart.levels.end(), 0);
    const auto black = std::count(chart.levels.begin(), chart.levels.end(), 15);
    EXPECT_GT(white, static_cast<long>(chart.levels.size()) / 2);
    EXPECT_GT(black, static_cast<long>(chart.levels.size()) / 100);
    // Straight: the frame line drifts by less than a pixel from top to bottom.
    std::vector<double> bands;
    std::vector<double> columns;
    for (int first = 0; first + BAND_LINES <= chart.lines; first += BAND_LINES) {
        bands.push_back(first);
        columns.push_back(frame_column(chart, first));
    }
    ASSERT_GE(bands.size(), 5u);
    const auto n = static_cast<double>(bands.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        sx += bands[i];
        sy += columns[i];
        sxx += bands[i] * bands[i];
        sxy += bands[i] * columns[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_LT(std::abs(slope * chart.lines), 1.0) << "columns drift " << slope << " a line";
}

INSTANTIATE_TEST_SUITE_P(OffAir, DecodeRecordings,
                         ::testing::Values(RecordingCase{"gya-surface-prognosis-t96.wav", 306},
                                           RecordingCase{"gya-surface-prognosis-t24.wav", 275}));

}  // namespace
