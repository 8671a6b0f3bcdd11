// Where a chart's last line ends, from the stop tone that follows it: within
// a tenth of a pixel at 640 wide (or the sample the sender began it on), whatever the last line holds (white margin,
// black frame, shading), at any speed and clock error, in noise, from
// wherever in its first part of a line the finder put the tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/in_process_decode.hpp"
#include "analysis/stop_tone_seam.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/case_names.hpp"
#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"

namespace {

using namespace decode;

constexpr uint32_t RATE_HZ = 8000;
constexpr int WIDTH = 640;
// Within a tenth of a pixel, or the sample the sender began its tone on (a
// third of a pixel at 240 lpm at this rate), whichever is more.
constexpr double EXACT_PIXELS = 0.1;

struct OnsetCase {
    std::string name;
    uint64_t seed;
    ChartFamily family;
    uint16_t lpm;
    int ppm;
    double found_off_line_share;  // where the finder put the tone, against the truth
};

void PrintTo(const OnsetCase& c, std::ostream* out) { *out << c.name; }

class StopToneOnset : public ::testing::TestWithParam<OnsetCase> {};

TEST_P(StopToneOnset, IsWhereTheLastLineEnds) {
    const OnsetCase& c = GetParam();
    demo::Transmission t;
    t.picture = seeded_chart(c.seed, {WIDTH, 40}, c.family);
    t.lpm = c.lpm;
    t.clock_ppm = c.ppm;
    t.sample_rate_hz = RATE_HZ;
    t.snr_db = 25;
    t.noise_seed = c.seed;
    t.start_tone_seconds = 0;
    t.phasing_seconds = 0;
    t.stop_tone_seconds = 5;
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> audio = render_recording(transmitter);
    DetectorState detector = make_detector(RATE_HZ, 0, Detector::decoder);
    std::vector<Ticks> edges;
    find_edges(detector, audio, edges);
    EdgeLog log;
    log_edges(log, edges);
    const TrueTiming truth = true_timing(transmitter);
    const double last_line_end = truth.first_line_start + t.picture.lines * truth.line_ticks;
    const std::optional<double> onset =
        stop_tone_onset_exact(log, last_line_end + c.found_off_line_share * truth.line_ticks, truth.line_ticks);
    ASSERT_TRUE(onset.has_value());
    const double sample_pixels = PIT_CLOCK / double{RATE_HZ} / truth.line_ticks * WIDTH;
    EXPECT_NEAR((*onset - last_line_end) / truth.line_ticks * WIDTH, 0.0, std::max(EXACT_PIXELS, sample_pixels));
}

INSTANTIATE_TEST_SUITE_P(
    LastLines, StopToneOnset,
    ::testing::Values(OnsetCase{"text_on_white_60_lpm", 1500, ChartFamily::text, 60, 120, -0.06},
                      OnsetCase{"framed_shading_90_lpm", 1518, ChartFamily::gradient, 90, -140, 0.03},
                      OnsetCase{"satellite_120_lpm", 1509, ChartFamily::satellite, 120, 60, 0.0},
                      OnsetCase{"stripes_240_lpm", 1506, ChartFamily::stripes, 240, -80, -0.05},
                      OnsetCase{"alternating_rows_180_lpm", 1505, ChartFamily::alternating_rows, 180, 150, 0.02}),
    NamedByPrintTo());

}  // namespace
