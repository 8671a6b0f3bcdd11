#pragma once
// The signal as the receiver measures it: every edge of the source with the
// period that the edge logic gives at it, kept for as long as a chart needs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/host/host.hpp"
#include "rx/edge_timing.hpp"

namespace decode {

struct EdgeLog {
    std::vector<Ticks> times;         // edge instants, in order
    std::vector<uint16_t> periods;    // last_period right after each edge
    Ticks previous_edge = 0;          // for the interval to the next edge
    EdgePeriod edge;                  // the edge logic's periods after the last edge
};

// Runs each edge through the receiver's edge handler and keeps the period it leaves.
void log_edges(EdgeLog& log, std::span<const Ticks> edges);

// The period the receiver would read at time t (before the first edge: 0).
// `cursor` speeds up calls with rising t; start it at 0.
uint16_t period_at(const EdgeLog& log, Ticks t, size_t& cursor);

// The mean over [from, to) of the frequency the receiver measures, each
// period weighted by how long it is read; 0 where no edge came yet.
double mean_frequency(const EdgeLog& log, double from, double to, size_t& cursor);

// The frequency, in Hz, that the receiver measures at `count` instants from `from`, `step` apart.
void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out);

// Forgets the edges before t; what is kept still gives the same periods.
void drop_edges_before(EdgeLog& log, Ticks t);

}  // namespace decode
