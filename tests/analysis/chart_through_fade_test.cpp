// A chart through a channel that fades slowly: its first deep fade, after a
// lead-in that never faded, may hide its signal for longer than a clear
// channel's signal is waited for, and the picture goes on after it. The
// chart goes on through such fades to its stop tone: one chart, whole.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "support/decoder_trials.hpp"
#include "support/seeded_chart.hpp"

namespace {

using namespace listening;

// The channel table's draw, as its transmitter sends it.
demo::Transmission drawn_transmission(const ChannelCondition& c, uint64_t seed_base, int draw) {
    return trial_case_transmission(channel_draw(seed_base, c, draw), c);
}

struct SlowFadingCase {
    const char* condition;
    uint64_t seed_base;
};

void PrintTo(const SlowFadingCase& c, std::ostream* out) { *out << c.condition << " from seed base " << c.seed_base; }

class ChartThroughSlowFading : public ::testing::TestWithParam<SlowFadingCase> {};

TEST_P(ChartThroughSlowFading, IsOneChartToItsStopTone) {
    const std::optional<ChannelCondition> c = channel_condition_named(GetParam().condition);
    ASSERT_TRUE(c);
    for (int draw = 0; draw < 12; ++draw) {
        const demo::Transmission t = drawn_transmission(*c, GetParam().seed_base, draw);
        const std::vector<decode::ChartFound> charts = charts_heard(recording_of(t), t.sample_rate_hz);
        ASSERT_EQ(charts.size(), 1u) << "draw " << draw;
        EXPECT_EQ(charts[0].end_reason, decode::ChartEnd::stop_tone) << "draw " << draw;
        EXPECT_NEAR(lines_of(charts[0]), t.picture.lines, 2) << "draw " << draw;
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, ChartThroughSlowFading,
                         ::testing::Values(SlowFadingCase{"quiet_30db", 23}, SlowFadingCase{"quiet_20db", 23},
                                           SlowFadingCase{"quiet_20db", 7}),
                         [](const ::testing::TestParamInfo<SlowFadingCase>& param) {
                             return std::string(param.param.condition) + "_seed_base_" +
                                    std::to_string(param.param.seed_base);
                         });

}  // namespace
