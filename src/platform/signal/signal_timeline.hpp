#pragma once
// The signal timeline: edges from the signal source and ticks of the pixel
// clock, run in time order on the program's one clock while the timing runs.
//
// One rule binds it to the foreground: the signal runs on past a tick only once
// the foreground has taken it (the tick handler's flag is clear again). Until
// then the signal stands at that tick, lagging the clock, and the foreground
// sees the period as it was at the tick; every later call that lets time pass
// runs the overdue tick at once, one per call, so the signal catches up.
// However long the foreground was busy, and whatever it calls between two
// ticks (key tests, port reads, delays), every tick becomes exactly one pixel
// and none is ever merged into another.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/host/host.hpp"

class SignalSource;

using EdgeHandler = void (*)(uint16_t interval_ticks);  // ticks since the previous edge, mod 65536
using TickHandler = void (*)();
using TickPending = bool (*)();  // the foreground has not taken the last tick yet

// The source that edges come from for the rest of the run.
void set_signal_source(std::unique_ptr<SignalSource> source);
SignalSource* signal_source();

// From here on every edge calls `edge` and the pixel clock calls `tick` every
// `count` ticks (0 means 65536), each tick held while `pending` says the last
// one has not been taken; the source runs (a recording plays).
void timeline_start(EdgeHandler edge, TickHandler tick, TickPending pending, uint16_t count);
void timeline_stop();
bool timeline_running();

// From the tick handler: the next period lasts `count` ticks from this moment.
void pixel_clock_load(uint16_t count);

// The foreground waits for the next tick: time passes until it has run (for a
// live source, until the capture holds it). Returns at once while a tick waits
// to be taken.
void timeline_wait_tick();

// A poll that found nothing new: time passes until the next tick (and, when
// polls wake on edges, the next edge) has run or input arrives, so that a loop
// polling between them costs nothing while it waits. While a tick waits to be
// taken at most `idle` passes, divided by a replay speed above 1 (none when
// unpaced); without the timing, `idle`.
void timeline_wait_event(Ticks idle);

// Polls wake on edges too, for a loop that samples the measured period rather
// than the ticks; each start of the timing sets it back to ticks alone.
void timeline_polls_wake_on_edges(bool on);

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
