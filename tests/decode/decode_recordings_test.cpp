// The decoder on real off-air recordings, with everything found by itself:
// the start, the edges and the slant. Skipped where the recordings are not at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "support/case_names.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

struct RecordingCase {
    const char* file;
    int lines;  // as the recording's notes count them
};

void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.file; }

constexpr int BAND_LINES = 40;

// These stations start their picture where the phasing pulse ends, and so
// does the decoder: the frame line stands at the line's start.
constexpr int FRAME_COLUMN = 0;

// Where the chart's frame line stands in a band of lines: the darkest column
// near FRAME_COLUMN, refined to the centroid of its darkness.
double frame_column(const DecodedChart& chart, int first_line) {
    const auto darkness = [&](int x) {
        const int column = (x % chart.width + chart.width) % chart.width;
        double sum = 0;
        for (int y = first_line; y < first_line + BAND_LINES; ++y) {
            sum += chart.levels[static_cast<size_t>(y * chart.width + column)];
        }
        return sum;
    };
    constexpr int REACH = 3;
    constexpr int SEARCH = 12;
    int darkest = FRAME_COLUMN - SEARCH;
    for (int x = FRAME_COLUMN - SEARCH; x <= FRAME_COLUMN + SEARCH; ++x) {
        darkest = darkness(x) > darkness(darkest) ? x : darkest;
    }
    double floor = darkness(darkest);
    for (int x = darkest - REACH - 1; x <= darkest + REACH + 1; ++x) {
        floor = std::min(floor, darkness(x));
    }
    double weight = 0;
    double moment = 0;
    for (int x = darkest - REACH; x <= darkest + REACH; ++x) {
        weight += darkness(x) - floor;
        moment += (darkness(x) - floor) * x;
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
    const RunResult run = run_program({"decode", recording.string(), "--width", "640", "--levels", "16", "-o", out, "--drive", drive.dir().string()}, "");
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
    // Straight: the frame line drifts by less than a pixel from top to bottom,
    // and stands where the phasing pulses ended.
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
    std::printf("%s: frame line at column %.2f, drifting %.2f pixels over the chart\n", GetParam().file, sy / n,
                slope * chart.lines);
    EXPECT_NEAR(sy / n, FRAME_COLUMN, 2.0);
    EXPECT_LT(std::abs(slope * chart.lines), 1.0) << "columns drift " << slope << " a line";
}

INSTANTIATE_TEST_SUITE_P(OffAir, DecodeRecordings,
                         ::testing::Values(RecordingCase{"gya-surface-prognosis-t96.wav", 306},
                                           RecordingCase{"gya-surface-prognosis-t24.wav", 275}),
                         NamedByPrintTo());

}  // namespace
