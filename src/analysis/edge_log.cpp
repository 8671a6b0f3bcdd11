#include "analysis/edge_log.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

namespace decode {

namespace {

constexpr uint16_t NO_PERIOD = 0;
constexpr float SILENT_HZ = 0.0f;
constexpr size_t WALK_STEPS = 16;
constexpr double HALF_CYCLE = 0.5;
// Edges kept before the first instant still asked about: two for the period
// there, one more for the slope of the phase at the edge before it.
constexpr uint64_t EDGES_KEPT_BEFORE = 3;
// Edges are forgotten a thousand or so at a time: the stages that look a
// little before what the search still needs find there what they always did.
constexpr uint64_t EDGES_FORGOTTEN_TOGETHER = 1024;
static_assert(EDGES_FORGOTTEN_TOGETHER % EDGE_BLOCK == 0);
static_assert(EDGE_BLOCK % EDGE_GROUP == 0);

uint64_t block_of(uint64_t n) { return n / EDGE_BLOCK; }

// The edge numbers from which the group under way is held in under_way.
uint64_t under_way_from(const EdgeLog& log) { return log.end - log.end % EDGE_GROUP; }

// The first place of edge n's group that holds an edge kept: 0 but in the group
// where the log starts afresh, whose edges before are none of it.
uint64_t first_place(const EdgeLog& log, uint64_t n) {
    const uint64_t group_from = n - n % EDGE_GROUP;
    return group_from < log.first ? log.first - group_from : 0;
}

const EdgeBlock& block_holding(const EdgeLog& log, uint64_t n) {
    return *log.blocks[block_of(n) - log.first_block];
}

// Where the rank-th wide group's offsets begin: the wide groups before it in the block, EDGE_GROUP each.
size_t wide_from(const EdgeBlock& block, uint64_t group) {
    const uint64_t before = block.wide_groups & ((uint64_t{1} << group) - 1);
    return static_cast<size_t>(std::popcount(before)) * EDGE_GROUP;
}

bool is_wide(const EdgeBlock& block, uint64_t group) { return ((block.wide_groups >> group) & 1) != 0; }

Ticks base_of(const EdgeBlock& block, uint64_t group) { return block.codes[group * EDGE_GROUP] * BASE_STEP; }

// A block from edge `end` on, the first of the log: everything before is
// forgotten (at the start, or after a gap no block can span, an hour).
void start_afresh(EdgeLog& log, Ticks t) {
    log.first_block = block_of(log.end);
    log.first = log.end;
    log.blocks.clear();
    log.blocks.push_back(std::make_unique<EdgeBlock>());
    log.blocks.back()->start = t;
}

// The group under way is complete: its half periods go into bytes where they fit, else its offsets go wide.
void close_group(EdgeLog& log) {
    EdgeBlock& block = *log.blocks.back();
    const uint64_t group_from = log.end - EDGE_GROUP;
    const uint64_t group = group_from % EDGE_BLOCK / EDGE_GROUP;
    const uint64_t from = first_place(log, group_from);
    Ticks shortest = std::numeric_limits<Ticks>::max();
    Ticks longest = 0;
    for (uint64_t i = from + 1; i < EDGE_GROUP; ++i) {
        const Ticks half = log.under_way[i] - log.under_way[i - 1];
        shortest = std::min(shortest, half);
        longest = std::max(longest, half);
    }
    const Ticks base = from + 1 < EDGE_GROUP ? shortest / BASE_STEP * BASE_STEP : 0;
    if (base / BASE_STEP <= std::numeric_limits<uint8_t>::max() && longest - base <= std::numeric_limits<uint8_t>::max()) {
        uint8_t* codes = &block.codes[group * EDGE_GROUP];
        codes[0] = static_cast<uint8_t>(base / BASE_STEP);
        for (uint64_t i = from + 1; i < EDGE_GROUP; ++i) {
            codes[i] = static_cast<uint8_t>(log.under_way[i] - log.under_way[i - 1] - base);
        }
        return;
    }
    block.wide_groups |= uint64_t{1} << group;
    for (uint64_t i = 0; i < EDGE_GROUP; ++i) {
        block.wide_offsets.push_back(i < from ? 0 : static_cast<uint32_t>(log.under_way[i] - block.start));
    }
}

void log_edge(EdgeLog& log, Ticks t) {
    if (log.blocks.empty() || t - log.blocks.back()->start > std::numeric_limits<uint32_t>::max()) {
        start_afresh(log, t);
    } else if (log.end % EDGE_BLOCK == 0) {
        log.blocks.push_back(std::make_unique<EdgeBlock>());
        log.blocks.back()->start = t;
    }
    EdgeBlock& block = *log.blocks.back();
    const uint64_t place = log.end % EDGE_GROUP;
    if (place == first_place(log, log.end)) {
        block.anchors[log.end % EDGE_BLOCK / EDGE_GROUP] = static_cast<uint32_t>(t - block.start);
    }
    log.under_way[place] = t;
    ++log.end;
    if (log.end % EDGE_GROUP == 0) {
        close_group(log);
    }
}

// The instant of the first edge kept in a group, from_group its first edge number.
Ticks group_start(const EdgeLog& log, uint64_t group_from) {
    const EdgeBlock& block = block_holding(log, group_from);
    return block.start + block.anchors[group_from % EDGE_BLOCK / EDGE_GROUP];
}

// Edge by edge through the log: the instant of edge n, and of the ones beside
// it at a byte's cost where its group is kept in bytes.
struct EdgeWalk {
    const EdgeLog& log;
    uint64_t n = 0;
    Ticks t = 0;
    const uint8_t* codes = nullptr;  // edge n's group's bytes, when it is kept so
    Ticks base = 0;

    EdgeWalk(const EdgeLog& l, uint64_t at) : log(l) { go_to(at); }

    void go_to(uint64_t at) {
        n = at;
        codes = nullptr;
        if (at >= under_way_from(log)) {
            t = log.under_way[at % EDGE_GROUP];
            return;
        }
        const EdgeBlock& block = block_holding(log, at);
        const uint64_t group = at % EDGE_BLOCK / EDGE_GROUP;
        const uint64_t place = at % EDGE_GROUP;
        if (is_wide(block, group)) {
            t = block.start + block.wide_offsets[wide_from(block, group) + place];
            return;
        }
        codes = &block.codes[group * EDGE_GROUP];
        base = base_of(block, group);
        const uint64_t from = first_place(log, at);
        Ticks sum = 0;
        for (uint64_t i = from + 1; i <= place; ++i) {
            sum += codes[i];
        }
        t = block.start + block.anchors[group] + sum + base * (place - from);
    }

    // Edge n + 1, which must be in the log.
    void step() {
        ++n;
        const uint64_t place = n % EDGE_GROUP;
        if (codes != nullptr && place != 0) {
            t += base + codes[place];
        } else {
            go_to(n);
        }
    }

    // The instant of edge n - 1, which must be in the log.
    Ticks before() const {
        const uint64_t place = n % EDGE_GROUP;
        if (codes != nullptr && place != 0 && place != first_place(log, n)) {
            return t - base - codes[place];
        }
        return EdgeWalk(log, n - 1).t;
    }
};

// The first edge after t, from the last group that starts at or before it.
uint64_t search_after(const EdgeLog& log, Ticks t) {
    if (log.end == log.first) {
        return log.end;
    }
    uint64_t low = log.first / EDGE_GROUP;  // groups, numbered
    uint64_t high = (log.end - 1) / EDGE_GROUP + 1;
    const auto from_of = [&log](uint64_t group) { return std::max(log.first, group * EDGE_GROUP); };
    if (group_start(log, from_of(low)) > t) {
        return log.first;
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        if (group_start(log, from_of(middle)) <= t) {
            low = middle;
        } else {
            high = middle;
        }
    }
    EdgeWalk walk(log, from_of(low));
    while (walk.n + 1 < log.end) {
        walk.step();
        if (walk.t > t) {
            return walk.n;
        }
    }
    return log.end;
}

// The first edge after t, starting from the cursor: a few steps forward from
// where it stands, else a search.
uint64_t seek_after(const EdgeLog& log, Ticks t, size_t& cursor) {
    const uint64_t n = cursor;
    if (n > log.first && n <= log.end) {
        EdgeWalk walk(log, n - 1);
        if (walk.t <= t) {
            for (size_t step = 0; step < WALK_STEPS; ++step) {
                if (walk.n + 1 == log.end) {
                    cursor = static_cast<size_t>(log.end);
                    return log.end;
                }
                walk.step();
                if (walk.t > t) {
                    cursor = static_cast<size_t>(walk.n);
                    return walk.n;
                }
            }
        }
    }
    const uint64_t after = search_after(log, t);
    cursor = static_cast<size_t>(after);
    return after;
}

// The phase, in half cycles, between edges n and n + 1 at the share u of the
// way: a cubic through both edges whose slope at each is the half cycle over
// the mean of the half periods either side of it. It keeps the frequency
// continuous, so a span shorter than a half period still reads its own part.
// The instants of edges n - 1 .. n + 2, relative to edge n; at the ends of
// the log the half period either side stands in for the one missing.
struct Neighbours {
    double before;  // edge n - 1
    double next;    // edge n + 1
    double after;   // edge n + 2
};

Neighbours neighbours(const EdgeLog& log, uint64_t n, Ticks& at) {
    EdgeWalk walk(log, n);
    at = walk.t;
    const Ticks before = n > log.first ? walk.before() : 0;
    walk.step();
    const auto next = static_cast<double>(walk.t - at);
    double after = 2 * next;
    if (n + 2 < log.end) {
        walk.step();
        after = static_cast<double>(walk.t - at);
    }
    return {n > log.first ? -static_cast<double>(at - before) : -next, next, after};
}

double half_cycles_between(const Neighbours& e, uint64_t n, double u) {
    const double h = e.next;
    const double slope0 = 2 * h / (h - e.before);
    const double slope1 = 2 * h / (e.after);
    const double u2 = u * u;
    const double u3 = u2 * u;
    return static_cast<double>(n) + (3 * u2 - 2 * u3) + slope0 * (u3 - 2 * u2 + u) + slope1 * (u3 - u2);
}

}  // namespace

void log_edges(EdgeLog& log, std::span<const Ticks> edges) {
    for (const Ticks t : edges) {
        log_edge(log, t);
    }
}

EdgeLog::EdgeLog(const EdgeLog& other)
    : first_block(other.first_block), first(other.first), end(other.end), under_way(other.under_way) {
    blocks.reserve(other.blocks.size());
    for (const std::unique_ptr<EdgeBlock>& block : other.blocks) {
        blocks.push_back(std::make_unique<EdgeBlock>(*block));
    }
}

EdgeLog& EdgeLog::operator=(const EdgeLog& other) {
    if (this != &other) {
        *this = EdgeLog(other);
    }
    return *this;
}

Ticks edge_time(const EdgeLog& log, uint64_t n) { return EdgeWalk(log, n).t; }

uint64_t edge_after(const EdgeLog& log, Ticks t) { return search_after(log, t); }

uint16_t period_after_edge(const EdgeLog& log, uint64_t n) {
    if (n < log.first + 2) {
        return NO_PERIOD;
    }
    EdgeWalk walk(log, n - 2);
    const Ticks before = walk.t;
    walk.step();
    walk.step();
    return static_cast<uint16_t>(std::min<Ticks>(walk.t - before, std::numeric_limits<uint16_t>::max()));
}

uint16_t period_at(const EdgeLog& log, Ticks t, size_t& cursor) {
    const uint64_t n = seek_after(log, t, cursor);
    return n == log.first ? NO_PERIOD : period_after_edge(log, n - 1);
}

double phase_at(const EdgeLog& log, double t, size_t& cursor) {
    if (log.end == log.first) {
        return 0.0;
    }
    const uint64_t next = seek_after(log, static_cast<Ticks>(std::max(0.0, t)), cursor);
    if (next == log.first || next == log.end) {
        return HALF_CYCLE * static_cast<double>(next == log.first ? log.first : log.end - 1);
    }
    const uint64_t n = next - 1;
    Ticks at = 0;
    const Neighbours e = neighbours(log, n, at);
    const double u = std::clamp((t - static_cast<double>(at)) / e.next, 0.0, 1.0);
    return HALF_CYCLE * half_cycles_between(e, n, u);
}

double mean_frequency(const EdgeLog& log, double from, double to, size_t& cursor) {
    if (!(to > from)) {
        return 0.0;
    }
    const double start = phase_at(log, from, cursor);
    return (phase_at(log, to, cursor) - start) * PIT_CLOCK / (to - from);
}

void mean_frequencies(const EdgeLog& log, double from, double span, std::span<float> out) {
    size_t cursor = 0;
    double before = phase_at(log, from, cursor);
    for (size_t x = 0; x < out.size(); ++x) {
        const double after = phase_at(log, from + static_cast<double>(x + 1) * span, cursor);
        out[x] = static_cast<float>((after - before) * PIT_CLOCK / span);
        before = after;
    }
}

// The instants rise: the edges are walked once beside them, the last three
// behind the walk held, and each period is worked out once however many
// instants read it.
void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out) {
    uint64_t next = edge_after(log, static_cast<Ticks>(std::max(0.0, from)));
    constexpr Ticks NEVER = std::numeric_limits<Ticks>::max();
    const auto time_of = [&log](uint64_t n) { return n >= log.first && n < log.end ? edge_time(log, n) : 0; };
    std::optional<EdgeWalk> walk;
    if (next < log.end) {
        walk.emplace(log, next);
    }
    Ticks next_time = walk ? walk->t : NEVER;
    std::array<Ticks, 3> behind = {time_of(next - 1), time_of(next - 2), time_of(next - 3)};  // next - 1 first
    const auto hz_now = [&] {
        if (next < log.first + 3) {
            return SILENT_HZ;
        }
        const auto period = static_cast<uint16_t>(std::min<Ticks>(behind[0] - behind[2], std::numeric_limits<uint16_t>::max()));
        return period == NO_PERIOD ? SILENT_HZ : static_cast<float>(PIT_CLOCK) / period;
    };
    float hz = hz_now();
    for (size_t i = 0; i < out.size(); ++i) {
        const auto t = static_cast<Ticks>(std::max(0.0, from + step * static_cast<double>(i)));
        if (t >= next_time) {
            while (next_time <= t) {
                behind = {next_time, behind[0], behind[1]};
                ++next;
                if (next < log.end) {
                    walk->step();
                    next_time = walk->t;
                } else {
                    next_time = NEVER;
                }
            }
            hz = hz_now();
        }
        out[i] = hz;
    }
}

void drop_edges_before(EdgeLog& log, Ticks t) {
    const uint64_t after = edge_after(log, t);
    const uint64_t keep = after > log.first + EDGES_KEPT_BEFORE ? after - EDGES_KEPT_BEFORE : log.first;
    const uint64_t kept_from = keep / EDGES_FORGOTTEN_TOGETHER * EDGES_FORGOTTEN_TOGETHER;
    if (kept_from / EDGES_FORGOTTEN_TOGETHER <= log.first / EDGES_FORGOTTEN_TOGETHER) {
        return;
    }
    const uint64_t dropped_blocks = block_of(kept_from) - log.first_block;
    log.blocks.erase(log.blocks.begin(), log.blocks.begin() + static_cast<std::ptrdiff_t>(dropped_blocks));
    log.first_block += dropped_blocks;
    log.first = kept_from;
}

}  // namespace decode
