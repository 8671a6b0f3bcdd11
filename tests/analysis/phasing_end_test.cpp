// Where the picture begins after a phasing: its first line is picture line 0,
// neither a phasing line left on top nor a picture line taken for one. Each
// case is a trial's own transmission, decoded in this process: a chart that
// opens with black frame lines, white only at their seam, after a clean
// phasing; and phasings faded at their end, where a dimmed pulse or two
// still ends a phasing line and a picture's gray at the seam does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/in_process_decode.hpp"
#include "support/decoder_trials.hpp"

namespace {

// The first line within this much of its true start: a channel's second path comes up to 2 ms late.
constexpr double START_PIXELS_MAX = 3.0;

struct PhasingEndCase {
    const char* name;
    uint64_t seed_base;
    int draw;
    const char* condition;  // a channel table's condition; nullptr: the drift table's, at drift_lpm and drift_ppm
    uint16_t drift_lpm;
    double drift_ppm;
};

constexpr double DRIFT_SNR_DB = 10.0;

class PhasingEnd : public ::testing::TestWithParam<PhasingEndCase> {};

TEST_P(PhasingEnd, FirstLineIsThePicturesFirst) {
    const PhasingEndCase& c = GetParam();
    const ChannelCondition condition =
        c.condition ? *channel_condition_named(c.condition) : clear_channel(DRIFT_SNR_DB);
    const TrialCase trial = c.condition ? channel_draw(c.seed_base, condition, c.draw)
                                        : drift_case(c.seed_base, c.draw, c.drift_lpm, c.drift_ppm, DRIFT_SNR_DB);
    const demo::Transmission t = trial_case_transmission(trial, condition);
    const demo::DemoTransmitter transmitter(t);
    const InProcessDecode decoded = decode_in_process(t, TRIAL_WIDTH);
    ASSERT_TRUE(decoded.chart);
    ASSERT_EQ(decoded.chart->lpm, t.lpm);
    const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), TRIAL_WIDTH);
    EXPECT_EQ(e.line_offset, 0);
    EXPECT_LE(std::fabs(e.start_pixels), START_PIXELS_MAX);
    EXPECT_NEAR(decoded.lines.timing.lines, t.picture.lines, LINES_TOLERANCE * t.picture.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Trials, PhasingEnd,
    ::testing::Values(PhasingEndCase{"frame_lines_after_phasing", 1, 18, nullptr, 90, 100},
                      PhasingEndCase{"phasing_faded_at_its_end", 23, 8, "quiet_10db", 0, 0},
                      PhasingEndCase{"quiet_fade_7001", 7, 1, "quiet_10db", 0, 0},
                      PhasingEndCase{"flutter_7006", 7, 6, "flutter_10db", 0, 0},
                      PhasingEndCase{"quiet_fade_23002", 23, 2, "quiet_10db", 0, 0},
                      PhasingEndCase{"disturbed_23000", 23, 0, "disturbed_10db", 0, 0},
                      PhasingEndCase{"disturbed_23004", 23, 4, "disturbed_10db", 0, 0},
                      PhasingEndCase{"quiet_fade_41003", 41, 3, "quiet_10db", 0, 0},
                      PhasingEndCase{"flutter_7000", 7, 0, "flutter_10db", 0, 0}),
    [](const ::testing::TestParamInfo<PhasingEndCase>& param) { return std::string(param.param.name); });

}  // namespace
