// The line length through a channel of two fading paths. Each phasing pulse
// is heard where the stronger path puts it, so the pulses fall in two groups
// a path's delay apart, switching as the paths fade; the line must come from
// all of them as if there were one path. First on pulses drawn from seeds,
// then on seeded charts sent through the channel and decoded in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/in_process_decode.hpp"
#include "analysis/slant.hpp"
#include "core/fax_standard.hpp"
#include "support/decoder_trials.hpp"
#include "support/seeded_chart.hpp"

namespace {

constexpr int WIDTH = 640;
constexpr int PULSES = 40;
constexpr int PICTURE_LINES = 160;
constexpr double NOMINAL_LINE_TICKS = 60.0 * PIT_CLOCK / 120;
// Over a picture as long as the charts', the line drawn from the pulses leans at most this much: the
// pulses' own jitter alone leans it by up to about 0.3 px on some seeds.
constexpr double DRIFT_PIXELS_MAX = 0.4;

struct TwoPathCase {
    const char* name;
    double delay_ms;
    double stay_share;  // how often a pulse is heard by the same path as the one before
    double astray_share = 0.0;  // how often a pulse, caught as the paths cross, stands anywhere about them
};

double drift_pixels(double line_ticks, double true_line_ticks) {
    return (line_ticks - true_line_ticks) * PICTURE_LINES / true_line_ticks * WIDTH;
}

class TwoPathPulses : public ::testing::TestWithParam<TwoPathCase> {};

TEST_P(TwoPathPulses, GiveTheLineOfOnePath) {
    const TwoPathCase& c = GetParam();
    double worst = 0.0;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> jitter(0.0, 0.03 * NOMINAL_LINE_TICKS / WIDTH);
        const double line_ticks = NOMINAL_LINE_TICKS * (1 + (unit(random) - 0.5) * 300e-6);
        const double delay = c.delay_ms * 1e-3 * PIT_CLOCK;
        std::vector<double> centres;
        bool late = unit(random) < 0.5;
        for (int k = 0; k < PULSES; ++k) {
            late = unit(random) < c.stay_share ? late : !late;
            const double path = unit(random) < c.astray_share ? (2 * unit(random) - 0.5) * delay : late ? delay : 0.0;
            centres.push_back(1e6 + k * line_ticks + path + jitter(random));
        }
        const std::optional<decode::PhasingFit> fit = decode::fit_phasing(centres, NOMINAL_LINE_TICKS);
        ASSERT_TRUE(fit) << "seed " << seed;
        const double drift = drift_pixels(fit->line_ticks, line_ticks);
        EXPECT_LE(std::fabs(drift), DRIFT_PIXELS_MAX) << "seed " << seed;
        // The line stands between the paths.
        EXPECT_GE(fit->first_centre, 1e6 - 0.1 * delay) << "seed " << seed;
        EXPECT_LE(fit->first_centre, 1e6 + 1.1 * delay) << "seed " << seed;
        worst = std::max(worst, std::fabs(drift));
    }
    std::printf("%s: worst drift %.3f px\n", c.name, worst);
}

INSTANTIATE_TEST_SUITE_P(Channels, TwoPathPulses,
                         ::testing::Values(TwoPathCase{"one_and_a_half_ms_switching_often", 1.5, 0.5},
                                           TwoPathCase{"two_ms_switching_often", 2.0, 0.5},
                                           TwoPathCase{"two_ms_in_runs", 2.0, 0.85},
                                           TwoPathCase{"one_and_a_half_ms_in_runs", 1.5, 0.85},
                                           TwoPathCase{"two_ms_switching_often_some_astray", 2.0, 0.5, 0.15},
                                           TwoPathCase{"one_ms_switching_often_some_astray", 1.0, 0.5, 0.15},
                                           TwoPathCase{"two_ms_in_runs_some_astray", 2.0, 0.85, 0.15}),
                         [](const ::testing::TestParamInfo<TwoPathCase>& param) { return std::string(param.param.name); });

// The channel table's draw, as its transmitter sends it.
demo::Transmission drawn_transmission(const ChannelCondition& c, int draw) {
    return trial_case_transmission(channel_draw(1, c, draw), c);
}

// The channel table's draws, decoded in this process, their line length
// held against the transmitter's. Where the picture holds nothing that runs
// straight down it, the line is the phasing's alone, and the paths' powers
// wandering over its 20 s lean it: the worst draw is told, the median held.
struct FadingCase {
    const char* condition;
    double median_drift_pixels_max;
};

class LineThroughFading : public ::testing::TestWithParam<FadingCase> {};

TEST_P(LineThroughFading, StaysStraight) {
    const std::optional<ChannelCondition> c = channel_condition_named(GetParam().condition);
    ASSERT_TRUE(c);
    std::vector<double> drifts;
    std::string figures;
    for (int draw = 0; draw < 12; ++draw) {
        const demo::Transmission t = drawn_transmission(*c, draw);
        demo::DemoTransmitter transmitter(t);
        const InProcessDecode decoded = decode_in_process(t, WIDTH);
        // A chart the search missed, cut or found at another speed is the search's to mend.
        if (!decoded.chart || decoded.chart->lpm != t.lpm || decoded.lines.timing.lines < t.picture.lines * 9 / 10) {
            figures += " --";
            continue;
        }
        const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), WIDTH);
        drifts.push_back(std::fabs(e.drift_pixels));
        char figure[16];
        std::snprintf(figure, sizeof figure, " %+.2f", e.drift_pixels);
        figures += figure;
    }
    ASSERT_GE(drifts.size(), 9u);
    std::sort(drifts.begin(), drifts.end());
    EXPECT_LE(drifts[drifts.size() / 2], GetParam().median_drift_pixels_max) << figures;
    std::printf("%-15s drift px median %.2f worst %.2f:%s\n", GetParam().condition, drifts[drifts.size() / 2],
                drifts.back(), figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Channels, LineThroughFading,
                         ::testing::Values(FadingCase{"quiet_30db", 0.5}, FadingCase{"quiet_20db", 0.5},
                                           FadingCase{"moderate_30db", 0.5}, FadingCase{"moderate_20db", 0.5},
                                           FadingCase{"disturbed_30db", 0.5}, FadingCase{"disturbed_20db", 0.5},
                                           FadingCase{"flutter_30db", 0.5}, FadingCase{"flutter_20db", 0.5}),
                         [](const ::testing::TestParamInfo<FadingCase>& param) {
                             return std::string(param.param.condition);
                         });

// The channel table's draws at 20 and 30 dB, decoded in this process: the
// phasing's last lines, faded or not, are never taken for the picture's nor
// the picture's first for phasing. The chart starts at its first line.
class FirstLineThroughFading : public ::testing::TestWithParam<const char*> {};

TEST_P(FirstLineThroughFading, IsThePicturesFirst) {
    const std::optional<ChannelCondition> c = channel_condition_named(GetParam());
    ASSERT_TRUE(c);
    std::string figures;
    for (int draw = 0; draw < 12; ++draw) {
        const demo::Transmission t = drawn_transmission(*c, draw);
        demo::DemoTransmitter transmitter(t);
        const InProcessDecode decoded = decode_in_process(t, WIDTH);
        if (!decoded.chart || decoded.chart->lpm != t.lpm) {
            figures += " --";
            continue;
        }
        const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), WIDTH);
        figures += " " + std::to_string(e.line_offset);
        EXPECT_EQ(e.line_offset, 0) << "draw " << draw;
    }
    std::printf("%-15s first line off by:%s\n", GetParam(), figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Channels, FirstLineThroughFading,
                         ::testing::Values("quiet_30db", "quiet_20db", "disturbed_20db"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
