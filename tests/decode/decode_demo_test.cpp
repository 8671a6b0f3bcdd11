// The whole decoder on the demo transmitter: the chart that comes out is set
// against the test chart that went in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "decode/chart_check.hpp"
#include "support/case_names.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

struct DemoCase {
    std::string source;
    uint16_t lpm;
    double psnr_min_db;
    double wedge_wrong_share_max;  // noise moves some pixels of the wedge by a level
};

void PrintTo(const DemoCase& c, std::ostream* out) { *out << c.source; }

constexpr int WEDGE_PIXELS_CHECKED = 39840;

class DecodeDemo : public ::testing::TestWithParam<DemoCase> {
protected:
    TempDrive drive;
};

// One chart, every line in place: the wedge exact, columns straight within a
// pixel from top to bottom, at each speed (found by itself), in noise, and off the station's clock.
TEST_P(DecodeDemo, WritesTheTestChartStraight) {
    const DemoCase& c = GetParam();
    const std::string out = (drive.dir() / "chart.png").string();
    const RunResult run = run_program(
        {"decode", c.source, "--width", "640", "--levels", "16", "-o", out, "--drive", drive.dir().string()}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find(", " + std::to_string(c.lpm) + " lpm (found from the phasing)"), std::string::npos) << run.err;
    const DecodedChart chart = read_decoded_chart(out);
    ASSERT_EQ(chart.width, 640);
    const ChartMatch match = match_test_chart(chart, c.lpm);
    std::printf("%s: PSNR %.1f dB, %d wedge pixels off their level\n", c.source.c_str(), match.psnr_db, match.wedge_wrong);
    EXPECT_NEAR(chart.lines, 960, 1) << run.err;
    EXPECT_EQ(match.wedge_steps, 16) << run.err;
    EXPECT_LE(match.wedge_wrong, c.wedge_wrong_share_max * WEDGE_PIXELS_CHECKED) << run.err;
    EXPECT_LE(match.shift_spread, 1) << run.err;
    // The phasing puts the chart's first line and column where they were sent.
    EXPECT_LE(std::abs(match.stream_offset), 1) << run.err;
    EXPECT_GE(match.psnr_db, c.psnr_min_db) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Speeds, DecodeDemo,
                         ::testing::Values(DemoCase{"demo:120", 120, 30, 0}, DemoCase{"demo:60", 60, 40, 0},
                                           DemoCase{"demo:90", 90, 35, 0}, DemoCase{"demo:180", 180, 25, 0},
                                           DemoCase{"demo:240", 240, 23, 0}, DemoCase{"demo:120:snr=20", 120, 25, 0.25},
                                           DemoCase{"demo:120:ppm=-150", 120, 30, 0},
                                           DemoCase{"demo:120:ppm=-30", 120, 30, 0},
                                           DemoCase{"demo:120:ppm=30", 120, 30, 0},
                                           DemoCase{"demo:120:ppm=150", 120, 30, 0},
                                           DemoCase{"demo:60:ppm=-200", 60, 35, 0},
                                           DemoCase{"demo:240:ppm=200", 240, 23, 0}),
                         NamedByPrintTo());

// A speed given that the phasing contradicts is kept, and said to be wrong.
TEST(DecodeDemoSpeed, AGivenSpeedThatThePhasingContradictsIsWarnedOf) {
    TempDrive drive;
    const RunResult run = run_program({"decode", "demo:180", "--lpm", "120", "--duration", "60", "-o",
                                       (drive.dir() / "chart.png").string(), "--drive", drive.dir().string()},
                                      "");
    EXPECT_NE(run.err.find("warning: a phasing at 180 lpm, not the 120 given; decoding at 120\n"), std::string::npos)
        << run.err;
}

}  // namespace
