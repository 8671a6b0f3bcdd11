#pragma once
// Edge timing and the pixel clock: the measured signal period and the tick
// that paces the picture, with one longer period per line.
#include <cstdint>

enum : uint8_t { LINE_END_IDLE = 0, LINE_END_REQUESTED = 1, LINE_END_RUNNING = 2 };

extern uint16_t prev_half_period;
extern uint16_t half_period;
extern uint16_t last_period;

extern uint8_t tick_flag;
extern uint8_t line_end_state;
extern uint16_t pixel_divisor;
extern uint16_t line_end_divisor;
extern uint8_t pixel_divisor_high, pixel_divisor_low;
extern uint8_t line_end_divisor_high, line_end_divisor_low;

// The pixel clock's two periods for a speed and an image_adjust: 640 pixel
// periods and one line-end period make a line.
struct Divisors {
    uint16_t pixel;
    uint16_t line_end;
};
Divisors divisors_for(uint16_t speed_lpm, int16_t adjust);

// The edge logic's own state: the last two half periods and the period they make.
struct EdgePeriod {
    uint16_t prev_half_period = 0;
    uint16_t half_period = 0;
    uint16_t last_period = 0;
};
// One edge, `interval_ticks` (modulo 65536) after the one before.
void take_edge(EdgePeriod& edge, uint16_t interval_ticks);

void rx_timing_start();
void rx_timing_stop();
// The program-wide divisors from lpm and image_adjust.
void compute_divisors();
// The four divisor bytes from the two divisors, as one unit for the tick handler.
void store_divisor_bytes();

// The edge logic on the program-wide periods.
void edge_handler(uint16_t interval_ticks);
void tick_handler();

// The receive loop's line end: asks for the line-end period and waits, doing
// nothing else, until the tick handler has run it. The tick that loads the
// line-end divisor is taken and is no pixel; the tick that ends the wait stays
// in tick_flag and becomes column 0 of the next line.
void line_end_handshake();

void reset_timing_state();
