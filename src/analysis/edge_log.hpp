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
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/host/host.hpp"

namespace decode {

// Edges are numbered from the first ever logged. They are kept in blocks of
// EDGE_BLOCK, and each block in groups of EDGE_GROUP: a group holds its first
// edge as ticks from its block's start, and each edge after as one byte, the
// half period before it less the group's base (its shortest half period,
// rounded down to BASE_STEP and kept in the byte its first edge leaves free).
// A carrier's half periods spread over far less than a byte, so an edge
// costs little more than a byte. A group that spreads wider (noise, a crash,
// silence with a stray edge) keeps 32-bit offsets from its block's start
// instead. The group under way is held whole until it is complete. A block
// stays where it is made, so a long chart's log grows without copies.
constexpr uint64_t EDGE_BLOCK = 1024;
constexpr uint64_t EDGE_GROUP = 32;
constexpr uint64_t EDGE_GROUPS = EDGE_BLOCK / EDGE_GROUP;
constexpr Ticks BASE_STEP = 4;

struct EdgeBlock {
    Ticks start = 0;                             // the instant the offsets count from
    std::array<uint32_t, EDGE_GROUPS> anchors{};  // each group's first edge, from start
    std::array<uint8_t, EDGE_BLOCK> codes{};     // by edge; a group's first holds its base over BASE_STEP
    uint64_t wide_groups = 0;                    // bit g: group g is kept in wide_offsets
    std::vector<uint32_t> wide_offsets;          // EDGE_GROUP offsets of each wide group, in order
};
static_assert(EDGE_GROUPS <= 64, "wide_groups has a bit a group");

struct EdgeLog {
    std::vector<std::unique_ptr<EdgeBlock>> blocks;  // from block number first_block on
    uint64_t first_block = 0;
    uint64_t first = 0;  // the earliest edge kept
    uint64_t end = 0;    // one past the latest edge
    std::array<Ticks, EDGE_GROUP> under_way{};  // the group of edge end, by place in it
    // The groups read last, their instants unpacked: the stages read the log
    // in passes that rise, each group many times over. A group once complete
    // never changes, so what is here stays true; reading the log from two
    // threads at once is therefore not allowed.
    static constexpr size_t READ_GROUPS = 4;
    static constexpr uint64_t READ_BESIDE = 2;  // edges held beside a read group on each side
    struct ReadGroup {
        uint64_t group = UINT64_MAX;
        uint64_t known_from = 0;  // the places of `times` that hold edges kept
        uint64_t known_end = 0;
        std::array<Ticks, EDGE_GROUP + 2 * READ_BESIDE> times{};  // from edge group * EDGE_GROUP - READ_BESIDE
    };
    mutable std::array<ReadGroup, READ_GROUPS> read_groups{};
    // The phase read last and the instant it was read at: a span's end is
    // most often read again as the next span's start. Forgotten whenever an
    // edge comes or goes.
    mutable double phase_read_at = std::numeric_limits<double>::quiet_NaN();
    mutable double phase_read = 0.0;

    EdgeLog() = default;
    EdgeLog(const EdgeLog& other);
    EdgeLog& operator=(const EdgeLog& other);
    EdgeLog(EdgeLog&&) = default;
    EdgeLog& operator=(EdgeLog&&) = default;
    ~EdgeLog() = default;
};

// Appends edges, in order.
void log_edges(EdgeLog& log, std::span<const Ticks> edges);

// The instant of edge n, first <= n < end, where its group is not among those read last.
Ticks edge_time_looked_up(const EdgeLog& log, uint64_t n);

// The instant of edge n, first <= n < end. A group read is complete, so what it holds is the edge.
inline Ticks edge_time(const EdgeLog& log, uint64_t n) {
    const uint64_t group = n / EDGE_GROUP;
    const EdgeLog::ReadGroup& read = log.read_groups[group % EdgeLog::READ_GROUPS];
    return read.group == group ? read.times[n % EDGE_GROUP + EdgeLog::READ_BESIDE] : edge_time_looked_up(log, n);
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

// The stretch whose crossings a fit may read: a picture's pixels are fitted
// from the picture alone, never from the tone or silence beside it, whose
// steps fall off the pixels' grid and would pull the pixels next to it.
struct CrossingsRead {
    double from = -std::numeric_limits<double>::infinity();
    double until = std::numeric_limits<double>::infinity();
};

// pixel_frequencies of several lines, each as that gives it: line i from
// froms[i], its out.size() / froms.size() spans side by side in out, fitted
// from the crossings within `read` alone. Faster a line than one call a
// line: the fits of a few lines are solved together.
void lines_pixel_frequencies(const EdgeLog& log, std::span<const double> froms, double span, std::span<float> out,
                             CrossingsRead read = {});

// The frequency, in Hz, that the receiver measures at `count` instants from `from`, `step` apart.
void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out);

// Forgets the edges before t; what is kept still gives the same periods and phase from t on.
void drop_edges_before(EdgeLog& log, Ticks t);

}  // namespace decode
