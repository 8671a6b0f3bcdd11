#pragma once
// The signal timeline: edges from the signal source and ticks of the pixel
// clock, run in time order on the program's one clock while the timing runs.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/host.hpp"

class SignalSource;

using EdgeHandler = void (*)(uint16_t interval_ticks);  // ticks since the previous edge, mod 65536
using TickHandler = void (*)();

// The source that edges come from for the rest of the run.
void set_signal_source(std::unique_ptr<SignalSource> source);
SignalSource* signal_source();

// From here on every edge calls `edge` and the pixel clock calls `tick` every
// `count` ticks (0 means 65536); the source runs (a recording plays).
void timeline_start(EdgeHandler edge, TickHandler tick, uint16_t count);
void timeline_stop();
bool timeline_running();

// From the tick handler: the next period lasts `count` ticks from this moment.
void pixel_clock_load(uint16_t count);

// The foreground waits for something to happen: time passes up to the next tick.
void timeline_wait_tick();

// The hosts call this once each time the program's clock moves forward: the
// edges up to `now`, and the next tick when it is due, run in time order.
void timeline_advance_to(Ticks now);

// Files and the demo play `speed` times faster than the host's clock runs
// (0: as fast as the machine can); 1 unless set.
void set_replay_speed(double speed);

// For `wait end`: the time at which the signal that was on at `since` has been
// delivered whole, or the time the program stopped listening after `since`.
std::optional<Ticks> signal_end_since(Ticks since);

void reset_timeline();
