/*
 * Measures the signal's period from the intervals between edges and paces the picture with a tick.
 * Speed and slant become two divisors, then four bytes, which tick_handler loads into the clock at
 * line ends. The receive loop shares tick_flag and line_end_state with tick_handler: the handler
 * sets the flag, the loop clears it.
 */
#include "rx/edge_timing.hpp"

#include "core/day_clock.hpp"
#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/signal/signal_timeline.hpp"

uint16_t prev_half_period;
uint16_t half_period;
uint16_t last_period;

uint8_t tick_flag;
uint8_t line_end_state;
uint16_t pixel_divisor;
uint16_t line_end_divisor;
uint8_t pixel_divisor_high, pixel_divisor_low;
uint8_t line_end_divisor_high, line_end_divisor_low;

namespace {

constexpr int32_t SECONDS_PER_MINUTE = 60;

uint16_t from_bytes(uint8_t high, uint8_t low) { return static_cast<uint16_t>((high << 8) | low); }

// The timeline holds the next tick while the last one is still in the flag.
bool tick_untaken() { return tick_flag != 0; }

}  // namespace

Divisors divisors_for(uint16_t speed_lpm, int16_t adjust) {
    // At 120 lpm this is 1280 pixels a second, so a remainder of 200 clocks a second comes to 60 *
    // 200 / 120 = 100 clocks a line. speed_lpm must not be 0, since both divisions below depend on
    // it.
    const int32_t pixel_rate = RING_COLUMNS * speed_lpm / SECONDS_PER_MINUTE;
    const int32_t clock = static_cast<int32_t>(PIT_CLOCK) + adjust;
    const auto pixel = static_cast<uint16_t>(clock / pixel_rate);
    const int32_t remainder = clock % pixel_rate;
    // The line-end period absorbs what truncating the pixel divisor loses over a line.
    return {pixel, static_cast<uint16_t>(pixel + (SECONDS_PER_MINUTE * remainder) / speed_lpm)};
}

void compute_divisors() {
    const Divisors divisors = divisors_for(lpm, image_adjust);
    pixel_divisor = divisors.pixel;
    line_end_divisor = divisors.line_end;
}

void store_divisor_bytes() {
    // tick_handler reads only these bytes, so a new divisor has no effect until it is split here:
    // 932 becomes 3 and 164.
    pixel_divisor_high = static_cast<uint8_t>(pixel_divisor >> 8);
    pixel_divisor_low = static_cast<uint8_t>(pixel_divisor & 0xFF);
    line_end_divisor_high = static_cast<uint8_t>(line_end_divisor >> 8);
    line_end_divisor_low = static_cast<uint8_t>(line_end_divisor & 0xFF);
}

void rx_timing_start() {
    // The divisors and their bytes come first because timeline_start is given the first pixel
    // period from them.
    compute_divisors();
    store_divisor_bytes();
    timeline_start(edge_handler, tick_handler, tick_untaken, from_bytes(pixel_divisor_high, pixel_divisor_low));
}

void rx_timing_stop() {
    timeline_stop();
    clock_resync();
}

void take_edge(EdgePeriod& edge, uint16_t interval_ticks) {
    edge.prev_half_period = edge.half_period;
    edge.half_period = interval_ticks;
    // Two neighbouring half periods give a full period at each edge: 300 then 320 gives 620. The
    // sum wraps at 65536.
    edge.last_period = static_cast<uint16_t>(edge.prev_half_period + edge.half_period);
}

void edge_handler(uint16_t interval_ticks) {
    EdgePeriod edge{prev_half_period, half_period, last_period};
    take_edge(edge, interval_ticks);
    prev_half_period = edge.prev_half_period;
    half_period = edge.half_period;
    last_period = edge.last_period;
}

void tick_handler() {
    tick_flag = 1;
    // A request takes two ticks: the first loads the line-end divisor, the second restores the
    // pixel divisor and reports idle.
    if (line_end_state == LINE_END_REQUESTED) {
        line_end_state = LINE_END_RUNNING;
        pixel_clock_load(from_bytes(line_end_divisor_high, line_end_divisor_low));
    } else if (line_end_state != LINE_END_IDLE) {
        line_end_state = LINE_END_IDLE;
        pixel_clock_load(from_bytes(pixel_divisor_high, pixel_divisor_low));
    }
}

void line_end_handshake() {
    line_end_state = LINE_END_REQUESTED;
    while (line_end_state != LINE_END_IDLE) {
        tick_flag = 0;
        timeline_wait_tick();
    }
}

void reset_timing_state() {
    prev_half_period = half_period = last_period = 0;
    tick_flag = line_end_state = 0;
    pixel_divisor = line_end_divisor = 0;
    pixel_divisor_high = pixel_divisor_low = 0;
    line_end_divisor_high = line_end_divisor_low = 0;
}
