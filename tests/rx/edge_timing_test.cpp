/*
 * Checks how a speed and a fine adjust become two clock divisors, how intervals between edges
 * become periods, and how both behave once the timeline drives them. The first tests call the
 * arithmetic directly and read the shared globals it leaves. The later ones install a signal
 * source, start the receive timing, let the timeline advance and stop the timing again. There the
 * speed and the source are set before rx_timing_start, and line lengths come from the instants at
 * which column 0 arrives.
 */
#include "rx/edge_timing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/state.hpp"
#include "platform/signal/signal_source.hpp"
#include "support/timed_test.hpp"

namespace {

using EdgeTiming = TimedTest;

struct DivisorCase {
    uint16_t lpm;
    int16_t adjust;
    uint16_t pixel;
    uint16_t line_end;
};

// What a whole-tick pixel period cannot express goes into the line-end period. At 120 lpm an
// adjust of 100 leaves the pixel at 932 and shows only in the line end, 1092 instead of 1042.
constexpr DivisorCase DIVISOR_CASES[] = {
    {60, 0, 1864, 2084},    {90, 0, 1242, 1815},    {120, 0, 932, 1042},
    {180, 0, 621, 907},     {240, 0, 466, 521},     {120, 100, 932, 1092},
    {60, -32768, 1813, 1905}, {60, 32767, 1915, 2262},
};

TEST_F(EdgeTiming, DivisorsForEverySpeedAndTheAdjustExtremes) {
    for (const DivisorCase& c : DIVISOR_CASES) {
        lpm = c.lpm;
        image_adjust = c.adjust;
        compute_divisors();
        EXPECT_EQ(pixel_divisor, c.pixel) << c.lpm << " lpm, adjust " << c.adjust;
        EXPECT_EQ(line_end_divisor, c.line_end) << c.lpm << " lpm, adjust " << c.adjust;
    }
}

TEST_F(EdgeTiming, ThePureFormsGiveWhatTheHandlersLeaveAndTouchNoSetting) {
    // No case uses adjust 7, and the last one is 60 lpm, so a case written into the settings would
    // show in the checks at the end.
    lpm = 90;
    image_adjust = 7;
    for (const DivisorCase& c : DIVISOR_CASES) {
        const Divisors d = divisors_for(c.lpm, c.adjust);
        EXPECT_EQ(d.pixel, c.pixel) << c.lpm << " lpm, adjust " << c.adjust;
        EXPECT_EQ(d.line_end, c.line_end) << c.lpm << " lpm, adjust " << c.adjust;
    }
    EdgePeriod edge;
    // 65535 makes the 16-bit sum wrap: 310 + 65535 leaves 309.
    for (const uint16_t interval : {uint16_t{300}, uint16_t{310}, uint16_t{65535}}) {
        take_edge(edge, interval);
        edge_handler(interval);
        EXPECT_EQ(edge.last_period, last_period) << interval;
        EXPECT_EQ(edge.prev_half_period, prev_half_period) << interval;
    }
    EXPECT_EQ(lpm, 90);
    EXPECT_EQ(image_adjust, 7);
}

TEST_F(EdgeTiming, LineOf639OrdinaryAndOneLineEndPeriodIsAMinuteOverTheSpeed) {
    for (uint16_t speed : {uint16_t{60}, uint16_t{90}, uint16_t{120}, uint16_t{180}, uint16_t{240}}) {
        lpm = speed;
        compute_divisors();
        // At 120 lpm this is 639 * 932 + 1042 = 596590 ticks; the tolerance of one tick is for the
        // remainder of the division.
        const int64_t line = 639LL * pixel_divisor + line_end_divisor;
        EXPECT_LE(std::llabs(line - int64_t{PIT_CLOCK} * 60 / speed), 1) << speed;
    }
}

TEST_F(EdgeTiming, DivisorBytesAreHighAndLow) {
    lpm = 120;
    compute_divisors();
    store_divisor_bytes();
    // 932 is 0x03A4 and 1042 is 0x0412.
    EXPECT_EQ(pixel_divisor_low, 0xA4);
    EXPECT_EQ(pixel_divisor_high, 0x03);
    EXPECT_EQ(line_end_divisor_low, 0x12);
    EXPECT_EQ(line_end_divisor_high, 0x04);
}

TEST_F(EdgeTiming, PeriodIsTheSumOfTheLastTwoHalvesModulo65536) {
    edge_handler(300);
    edge_handler(310);
    EXPECT_EQ(prev_half_period, 300);
    EXPECT_EQ(half_period, 310);
    EXPECT_EQ(last_period, 610);
    edge_handler(65535);
    EXPECT_EQ(last_period, static_cast<uint16_t>(310 + 65535));
}

// Edges at fixed instants, for the timeline.
class ScriptedEdges : public SignalSource {
public:
    explicit ScriptedEdges(std::vector<Ticks> instants) : instants_(std::move(instants)) {}
    void set_running(bool, Ticks) override {}
    // next_ keeps its place between calls, so an edge is handed out once. This needs the instants
    // in ascending order; one at exactly `until` is included.
    void edges_until(Ticks until, std::vector<Ticks>& out) override {
        while (next_ < instants_.size() && instants_[next_] <= until) {
            out.push_back(instants_[next_++]);
        }
    }
    Ticks available_until() override { return ~Ticks{0}; }
    bool live() const override { return false; }
    std::optional<Ticks> signal_end_after(Ticks) override { return std::nullopt; }

private:
    std::vector<Ticks> instants_;
    size_t next_ = 0;
};

// 640 columns, then the receive loop's line-end handshake, whose wait ends on
// the tick that becomes column 0 of the next line.
std::vector<Ticks> column_zero_times(int lines, void (*at_column_300_of_line_1)() = nullptr) {
    std::vector<Ticks> starts;
    int col = 0;
    // The loop ends as soon as the last start is recorded, so 4 starts give 3 full line lengths.
    while (static_cast<int>(starts.size()) < lines) {
        timeline_wait_tick();
        if (!tick_flag) {
            continue;
        }
        tick_flag = 0;
        if (col == 0) {
            starts.push_back(host().now());
        }
        if (col == 300 && starts.size() == 2 && at_column_300_of_line_1 != nullptr) {
            at_column_300_of_line_1();
        }
        if (++col == 640) {
            col = 0;
            line_end_handshake();
        }
    }
    return starts;
}

TEST_F(EdgeTiming, PixelClockOnTheTimelineGivesTheLineLengthOfEachSpeed) {
    struct LineCase {
        uint16_t lpm;
        Ticks line_ticks;
    };
    // A line here is one pixel period longer than the 639 and one of the divisor arithmetic: at 60
    // lpm, 640 * 1864 + 2084 = 1195044.
    const LineCase cases[] = {
        {60, 1195044}, {90, 796695}, {120, 597522}, {180, 398347}, {240, 298761}};
    for (const LineCase& c : cases) {
        lpm = c.lpm;
        set_signal_source(make_silent_source());
        rx_timing_start();
        const std::vector<Ticks> starts = column_zero_times(4);
        rx_timing_stop();
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_EQ(starts[i] - starts[i - 1], c.line_ticks) << c.lpm << " lpm, line " << i;
        }
    }
}

// New divisors take effect at the next line end: the line in progress runs on
// with the old ordinary period and ends with the new line-end period.
TEST_F(EdgeTiming, ANewClockTakesEffectAtTheNextLineEnd) {
    lpm = 120;
    set_signal_source(make_silent_source());
    rx_timing_start();
    const std::vector<Ticks> starts = column_zero_times(4, [] {
        image_adjust = 12800;  // ten ticks more a pixel
        compute_divisors();
        store_divisor_bytes();
    });
    rx_timing_stop();
    ASSERT_EQ(pixel_divisor, 942);
    EXPECT_EQ(starts[1] - starts[0], 640u * 932 + 1042) << "before the change";
    EXPECT_EQ(starts[2] - starts[1], 640u * 932 + line_end_divisor) << "the line of the change";
    EXPECT_EQ(starts[3] - starts[2], 640u * 942 + line_end_divisor) << "after it";
}

TEST_F(EdgeTiming, EdgesReachTheHandlerInTimeOrderBetweenTicks) {
    set_signal_source(std::make_unique<ScriptedEdges>(std::vector<Ticks>{100, 400, 710, 1020}));
    rx_timing_start();
    test_host.sleep_until(1000);
    // The edges at 100, 400 and 710 give the halves 300 and 310. Had the one at 1020 come through
    // early, the period would read 620.
    EXPECT_EQ(half_period, 310);
    EXPECT_EQ(last_period, 610);
    rx_timing_stop();
}

}  // namespace
