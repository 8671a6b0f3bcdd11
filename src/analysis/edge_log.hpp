#pragma once
// The signal as the edges give it: every zero crossing of the source, kept
// for as long as a chart needs. The phase of the signal advances by half a
// cycle from each edge to the next; between edges it follows a smooth curve
// through them, so that the frequency over any span, however short, is read
// from where the crossings really fall. The period the receiver reads at an
// edge is the distance back to the edge before the last.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/host/host.hpp"

namespace decode {

// Edges are numbered from the first ever logged. They are kept in blocks of
// EDGE_BLOCK, each edge as 16 bits of ticks from the start of its block: a
// block of a carrier spans far less than 2^16 ticks. A block that spans more
// (noise, silence with a stray edge) holds 32-bit offsets instead. A block
// stays where it is made, so a long chart's log grows without copies.
constexpr uint64_t EDGE_BLOCK = 128;

struct EdgeBlock {
    Ticks start;  // the instant the offsets count from
    std::array<uint16_t, EDGE_BLOCK> offsets;
    std::vector<uint32_t> wide_offsets;  // all of them, for a block too long for 16 bits; else empty
};

struct EdgeLog {
    std::deque<EdgeBlock> blocks;  // from block number first_block on
    uint64_t first_block = 0;
    uint64_t first = 0;  // the earliest edge kept
    uint64_t end = 0;    // one past the latest edge
};

// Appends edges, in order.
void log_edges(EdgeLog& log, std::span<const Ticks> edges);

// The instant of edge n, first <= n < end.
inline Ticks edge_time(const EdgeLog& log, uint64_t n) {
    const EdgeBlock& block = log.blocks[n / EDGE_BLOCK - log.first_block];
    const uint64_t i = n % EDGE_BLOCK;
    return block.start + (block.wide_offsets.empty() ? block.offsets[i] : block.wide_offsets[i]);
}

// The first edge after t (end when none is).
uint64_t edge_after(const EdgeLog& log, Ticks t);

// The period the receiver reads right after edge n: the sum of the last two
// half periods, at most UINT16_MAX; 0 for the first two edges kept.
uint16_t period_after_edge(const EdgeLog& log, uint64_t n);

// The period the receiver would read at time t (before the first edges: 0).
// `cursor` speeds up calls with rising t; start it at 0.
uint16_t period_at(const EdgeLog& log, Ticks t, size_t& cursor);

// The phase of the signal at t, in cycles from the first edge ever logged;
// constant before the first edge kept and after the last.
double phase_at(const EdgeLog& log, double t, size_t& cursor);

// The mean frequency over [from, to), in Hz: the cycles that pass in it over
// its length; 0 where no edge came.
double mean_frequency(const EdgeLog& log, double from, double to, size_t& cursor);

// The mean frequency, in Hz, of each of out.size() spans side by side from
// `from`, `span` long: a line's pixels, at half the work of one call a span.
void mean_frequencies(const EdgeLog& log, double from, double span, std::span<float> out);

// The mean frequency, in Hz, of each of out.size() spans side by side from
// `from`, `span` long, with the phase taken as the sender made it: straight
// over each span, bending only where one span meets the next. The phase at
// every meeting point is fitted to the crossings around it by least squares,
// held a little to the smooth curve of phase_at where they say little; so a
// pixel shorter than two half periods still reads its own frequency.
void pixel_frequencies(const EdgeLog& log, double from, double span, std::span<float> out);

// The frequency, in Hz, that the receiver measures at `count` instants from `from`, `step` apart.
void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out);

// Forgets the edges before t; what is kept still gives the same periods and phase from t on.
void drop_edges_before(EdgeLog& log, Ticks t);

}  // namespace decode
