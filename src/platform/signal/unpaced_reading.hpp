#pragma once
// A source read straight through instead of paced by the timeline: a
// recording or the demo as fast as the edges can be found, a live source as
// fast as it captures, asleep while it has nothing new.
#include <vector>

#include "platform/signal/signal_source.hpp"

// Starts the source and gives the instant its signal starts from: 0 for a
// recording or the demo, the host's clock for a live source.
Ticks start_unpaced(SignalSource& source);

// From now on an interrupt (Ctrl-C) or a termination request asks the
// reading to end, so that what has come in can be kept.
void end_reading_on_interrupt();
bool reading_interrupted();

// Appends the edges up to `until`; a live source is waited for until it has
// captured that far, its signal has ended, or the reading is interrupted.
// Gives how far the edges now reach.
Ticks read_edges_until(SignalSource& source, Ticks from, Ticks until, std::vector<Ticks>& out);
