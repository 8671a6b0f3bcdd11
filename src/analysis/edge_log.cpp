#include "analysis/edge_log.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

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

// Forgets the groups read: the edges kept beside them may be no more.
void forget_read_groups(const EdgeLog& log) {
    for (EdgeLog::ReadGroup& read : log.read_groups) {
        read.group = UINT64_MAX;
    }
    log.phase_read_at = std::numeric_limits<double>::quiet_NaN();
}

// A block from edge `end` on, the first of the log: everything before is
// forgotten (at the start, or after a gap no block can span, an hour).
void start_afresh(EdgeLog& log, Ticks t) {
    forget_read_groups(log);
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

// The instant of edge n, first <= n < end, from the bytes of its group.
Ticks packed_time(const EdgeLog& log, uint64_t n) {
    if (n >= under_way_from(log)) {
        return log.under_way[n % EDGE_GROUP];
    }
    const EdgeBlock& block = block_holding(log, n);
    const uint64_t group = n % EDGE_BLOCK / EDGE_GROUP;
    const uint64_t place = n % EDGE_GROUP;
    if (is_wide(block, group)) {
        return block.start + block.wide_offsets[wide_from(block, group) + place];
    }
    const uint8_t* codes = &block.codes[group * EDGE_GROUP];
    const uint64_t from = first_place(log, n);
    Ticks t = block.start + block.anchors[group] + base_of(block, group) * (place - from);
    for (uint64_t i = from + 1; i <= place; ++i) {
        t += codes[i];
    }
    return t;
}

// A complete group's instants unpacked, with the edges kept beside it. Apart,
// so that the reads that find theirs unpacked stay short.
[[gnu::noinline]] void unpack(const EdgeLog& log, uint64_t group, EdgeLog::ReadGroup& read) {
    const uint64_t group_from = group * EDGE_GROUP;
    const uint64_t window_from = group_from - EdgeLog::READ_BESIDE;  // edge of times[0], wrapping below 0 unread
    const EdgeBlock& block = block_holding(log, group_from);
    const uint64_t in_block = group % EDGE_GROUPS;
    Ticks* times = &read.times[EdgeLog::READ_BESIDE];
    const uint64_t from = first_place(log, group_from);
    if (is_wide(block, in_block)) {
        const uint32_t* offsets = &block.wide_offsets[wide_from(block, in_block)];
        for (uint64_t i = from; i < EDGE_GROUP; ++i) {
            times[i] = block.start + offsets[i];
        }
    } else {
        const uint8_t* codes = &block.codes[in_block * EDGE_GROUP];
        const Ticks base = base_of(block, in_block);
        Ticks t = block.start + block.anchors[in_block];
        times[from] = t;
        for (uint64_t i = from + 1; i < EDGE_GROUP; ++i) {
            t += base + codes[i];
            times[i] = t;
        }
    }
    read.known_from = EdgeLog::READ_BESIDE + from;
    // The group before is most often read just before this one.
    const EdgeLog::ReadGroup& before = log.read_groups[(group - 1) % EdgeLog::READ_GROUPS];
    const bool before_read = group > 0 && before.group == group - 1;
    while (read.known_from > 0 && window_from + read.known_from - 1 >= log.first &&
           window_from + read.known_from - 1 < group_from) {
        --read.known_from;
        read.times[read.known_from] = before_read ? before.times[read.known_from + EDGE_GROUP]
                                                  : packed_time(log, window_from + read.known_from);
    }
    read.known_end = EdgeLog::READ_BESIDE + EDGE_GROUP;
    while (read.known_end < read.times.size() && window_from + read.known_end < log.end) {
        read.times[read.known_end] = packed_time(log, window_from + read.known_end);
        ++read.known_end;
    }
    read.group = group;
}

// A complete group's instants, with those beside it that are known.
inline const EdgeLog::ReadGroup& read_group(const EdgeLog& log, uint64_t group) {
    EdgeLog::ReadGroup& read = log.read_groups[group % EdgeLog::READ_GROUPS];
    if (read.group != group) {
        unpack(log, group, read);
    }
    return read;
}

// The instant of edge n, first <= n < end.
inline Ticks time_of(const EdgeLog& log, uint64_t n) {
    if (n >= under_way_from(log)) {
        return log.under_way[n % EDGE_GROUP];
    }
    return read_group(log, n / EDGE_GROUP).times[n % EDGE_GROUP + EdgeLog::READ_BESIDE];
}

// Edges read one after another: each group's instants found once, not at every edge.
struct EdgesInTurn {
    const EdgeLog& log;
    uint64_t group = UINT64_MAX;
    const Ticks* times = nullptr;

    Ticks operator()(uint64_t n) {
        if (n / EDGE_GROUP != group) {
            if (n >= under_way_from(log)) {
                return log.under_way[n % EDGE_GROUP];
            }
            group = n / EDGE_GROUP;
            times = &read_group(log, group).times[EdgeLog::READ_BESIDE];
        }
        return times[n % EDGE_GROUP];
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
    for (uint64_t n = from_of(low) + 1; n < log.end; ++n) {
        if (time_of(log, n) > t) {
            return n;
        }
    }
    return log.end;
}

// The first edge after t, starting from the cursor: a few steps forward from
// where it stands, else a search.
uint64_t seek_after(const EdgeLog& log, Ticks t, size_t& cursor) {
    uint64_t n = cursor;
    if (n > log.first && n <= log.end && time_of(log, n - 1) <= t) {
        const uint64_t walk_end = std::min<uint64_t>(log.end, n + WALK_STEPS);
        while (n < walk_end && time_of(log, n) <= t) {
            ++n;
        }
        if (n < walk_end || n == log.end) {
            cursor = static_cast<size_t>(n);
            return n;
        }
    }
    n = search_after(log, t);
    cursor = static_cast<size_t>(n);
    return n;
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
    at = time_of(log, n);
    const auto next = static_cast<double>(time_of(log, n + 1) - at);
    const double before = n > log.first ? -static_cast<double>(at - time_of(log, n - 1)) : -next;
    const double after = n + 2 < log.end ? static_cast<double>(time_of(log, n + 2) - at) : 2 * next;
    return {before, next, after};
}

double half_cycles_between(const Neighbours& e, uint64_t n, double u) {
    const double h = e.next;
    const double slope0 = 2 * h / (h - e.before);
    const double slope1 = 2 * h / (e.after);
    const double u2 = u * u;
    const double u3 = u2 * u;
    return static_cast<double>(n) + (3 * u2 - 2 * u3) + slope0 * (u3 - 2 * u2 + u) + slope1 * (u3 - u2);
}

// The phase at t where the cursor's group holds the next edge after t and
// the two before and one after it, as for nearly every call: the group is
// found once. False, with nothing moved, where the general path must look.
bool phase_in_group(const EdgeLog& log, double t, Ticks tick, size_t& cursor, double& phase) {
    const uint64_t n = cursor;
    if (n < log.first || n >= under_way_from(log)) {
        return false;
    }
    const EdgeLog::ReadGroup& read = read_group(log, n / EDGE_GROUP);
    const uint64_t window_from = n - n % EDGE_GROUP - EdgeLog::READ_BESIDE;
    uint64_t k = n - window_from;  // the next edge's place in the window
    // The next edge must have two known before it and one after.
    const uint64_t last_next = read.known_end - 2;
    if (k < read.known_from + 2 || k > last_next || read.times[k - 1] > tick) {
        return false;
    }
    while (k <= last_next && read.times[k] <= tick) {
        ++k;
    }
    if (k > last_next) {
        return false;
    }
    const Ticks at = read.times[k - 1];
    const auto t0 = static_cast<double>(at);
    const Neighbours e = {static_cast<double>(read.times[k - 2]) - t0, static_cast<double>(read.times[k]) - t0,
                          static_cast<double>(read.times[k + 1]) - t0};
    const double u = std::clamp((t - t0) / e.next, 0.0, 1.0);
    const uint64_t next = window_from + k;
    cursor = static_cast<size_t>(next);
    phase = HALF_CYCLE * half_cycles_between(e, next - 1, u);
    return true;
}

// The phase at t wherever the cursor stands. Apart, so that the call that
// finds its edges in the cursor's group stays short.
[[gnu::noinline]] double phase_looked_up(const EdgeLog& log, double t, Ticks tick, size_t& cursor) {
    const uint64_t next = seek_after(log, tick, cursor);
    if (next == log.first || next == log.end) {
        return HALF_CYCLE * static_cast<double>(next == log.first ? log.first : log.end - 1);
    }
    const uint64_t n = next - 1;
    Ticks at = 0;
    const Neighbours e = neighbours(log, n, at);
    const double u = std::clamp((t - static_cast<double>(at)) / e.next, 0.0, 1.0);
    return HALF_CYCLE * half_cycles_between(e, n, u);
}

}  // namespace

void log_edges(EdgeLog& log, std::span<const Ticks> edges) {
    log.phase_read_at = std::numeric_limits<double>::quiet_NaN();
    for (const Ticks t : edges) {
        log_edge(log, t);
    }
}

EdgeLog::EdgeLog(const EdgeLog& other)
    : first_block(other.first_block),
      first(other.first),
      end(other.end),
      under_way(other.under_way),
      read_groups(other.read_groups),
      phase_read_at(other.phase_read_at),
      phase_read(other.phase_read) {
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

Ticks edge_time_looked_up(const EdgeLog& log, uint64_t n) { return time_of(log, n); }

uint64_t edge_after(const EdgeLog& log, Ticks t) { return search_after(log, t); }

uint16_t period_after_edge(const EdgeLog& log, uint64_t n) {
    if (n < log.first + 2) {
        return NO_PERIOD;
    }
    return static_cast<uint16_t>(
        std::min<Ticks>(time_of(log, n) - time_of(log, n - 2), std::numeric_limits<uint16_t>::max()));
}

uint16_t period_at(const EdgeLog& log, Ticks t, size_t& cursor) {
    const uint64_t n = seek_after(log, t, cursor);
    return n == log.first ? NO_PERIOD : period_after_edge(log, n - 1);
}

namespace {

// phase_at, not kept: for readings that never ask twice.
double phase_once(const EdgeLog& log, double t, size_t& cursor) {
    if (log.end == log.first) {
        return 0.0;
    }
    const auto tick = static_cast<Ticks>(std::max(0.0, t));
    if (double phase = 0; phase_in_group(log, t, tick, cursor, phase)) {
        return phase;
    }
    return phase_looked_up(log, t, tick, cursor);
}

}  // namespace

double phase_at(const EdgeLog& log, double t, size_t& cursor) {
    if (t != log.phase_read_at) {
        log.phase_read = phase_once(log, t, cursor);
        log.phase_read_at = t;
    }
    return log.phase_read;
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

namespace {

// How much the fit holds each meeting point to the smooth curve, for each
// crossing a span holds at the middle of the fax band: it settles a point no
// crossing lies next to, keeps noise from swinging a pixel whose span holds
// one crossing or none, and tempers the ringing that the band-pass leaves
// beside a sharp step of gray, which many crossings a span would show whole.
// It is the more the noisier the crossings: their timing's scatter, squared,
// against the scatter at 10 dB SNR, where the hold settles detail and noise
// best; above the noise its floor keeps the fit held where no crossing is.
constexpr double CURVE_WEIGHT_PER_CROSSING = 0.7;
constexpr double LEAST_CURVE_WEIGHT_PER_CROSSING = 0.1;
constexpr double SCATTER_AT_10_DB_TICKS = 15.0;
constexpr double CROSSINGS_PER_TICK = 2 * 1900.0 / PIT_CLOCK;
// Spans fitted on either side of those asked for, so that the first and the
// last are fitted from crossings on both sides.
constexpr size_t SPANS_BESIDE = 8;

// The normal equations of the fit: a tridiagonal system in the phases at the
// meeting points, solved by elimination down and back.
struct PhaseFit {
    std::vector<double> diagonal;
    std::vector<double> beside;  // point k with point k + 1
    std::vector<double> sums;    // the right-hand side, then the phases
};

double curve_weight_per_crossing(double scatter_ticks) {
    const double noise = scatter_ticks / SCATTER_AT_10_DB_TICKS;
    return std::clamp(CURVE_WEIGHT_PER_CROSSING * noise * noise, LEAST_CURVE_WEIGHT_PER_CROSSING,
                      CURVE_WEIGHT_PER_CROSSING);
}

void hold_to_curve(const EdgeLog& log, double start, double span, double base, double weight_per_crossing,
                   PhaseFit& fit) {
    const double weight = weight_per_crossing * CROSSINGS_PER_TICK * span;
    size_t cursor = 0;
    for (size_t k = 0; k < fit.diagonal.size(); ++k) {
        fit.diagonal[k] += weight;
        fit.sums[k] += weight * (phase_once(log, start + static_cast<double>(k) * span, cursor) - base);
    }
}

// How much each half period differs from the one before, in whole ticks: a
// steady or slowly bending tone keeps it near nought, noise on each crossing
// gives it six times that noise's variance. Counted, so that its median costs
// no sort; the few changes of gray fall in the top count with the wildest.
struct PeriodChanges {
    static constexpr size_t COUNTS = 64;
    std::array<uint32_t, COUNTS> counts{};
    uint32_t total = 0;

    void add(Ticks before, Ticks now, Ticks next) {
        const int64_t change = static_cast<int64_t>(next - now) - static_cast<int64_t>(now - before);
        const auto size = static_cast<size_t>(change < 0 ? -change : change);
        ++counts[std::min(size, COUNTS - 1)];
        ++total;
    }

    // The scatter of the crossings' timing, in ticks, from the median change.
    double scatter_ticks() const {
        constexpr double MEDIAN_OF_NORMAL_MAGNITUDE = 0.6745;
        const double per_crossing = MEDIAN_OF_NORMAL_MAGNITUDE * std::sqrt(6.0);
        uint32_t below = 0;
        for (size_t size = 0; size < COUNTS; ++size) {
            below += counts[size];
            if (2 * below > total) {
                return static_cast<double>(size) / per_crossing;
            }
        }
        return 0.0;
    }
};

void clear(PhaseFit& fit) {
    std::fill(fit.diagonal.begin(), fit.diagonal.end(), 0.0);
    std::fill(fit.beside.begin(), fit.beside.end(), 0.0);
    std::fill(fit.sums.begin(), fit.sums.end(), 0.0);
}

// Each crossing in the spans says the phase there, a half cycle on from the
// one before, lies on the straight line between the points either side.
// Returns the crossings' scatter, in ticks.
double add_crossings(const EdgeLog& log, double start, double span, double base, CrossingsRead read, PhaseFit& fit) {
    const size_t last_span = fit.diagonal.size() - 2;
    const double end = std::min(start + static_cast<double>(last_span + 1) * span, read.until);
    PeriodChanges changes;
    Ticks before = 0;
    Ticks now = 0;
    const uint64_t first = edge_after(log, static_cast<Ticks>(std::max({0.0, start, read.from})));
    for (uint64_t n = first; n < log.end; ++n) {
        const Ticks time = edge_time(log, n);
        const auto t = static_cast<double>(time);
        if (t >= end) {
            break;
        }
        if (n >= first + 2) {
            changes.add(before, now, time);
        }
        before = now;
        now = time;
        const double place = (t - start) / span;
        const size_t k = std::min(static_cast<size_t>(place), last_span);
        const double right = place - static_cast<double>(k);
        const double left = 1.0 - right;
        const double phase = HALF_CYCLE * static_cast<double>(n) - base;
        fit.diagonal[k] += left * left;
        fit.diagonal[k + 1] += right * right;
        fit.beside[k] += left * right;
        fit.sums[k] += left * phase;
        fit.sums[k + 1] += right * phase;
    }
    return changes.scatter_ticks();
}

// The fits of a few lines at once, each eliminated exactly as alone: one
// line's steps wait on each other, the lines' steps do not, so the
// processor runs them side by side.
void solve_together(std::span<PhaseFit> fits) {
    const size_t points = fits.front().diagonal.size();
    for (size_t k = 1; k < points; ++k) {
        for (PhaseFit& fit : fits) {
            const double share = fit.beside[k - 1] / fit.diagonal[k - 1];
            fit.diagonal[k] -= share * fit.beside[k - 1];
            fit.sums[k] -= share * fit.sums[k - 1];
        }
    }
    for (PhaseFit& fit : fits) {
        fit.sums[points - 1] /= fit.diagonal[points - 1];
    }
    for (size_t k = points - 1; k-- > 0;) {
        for (PhaseFit& fit : fits) {
            fit.sums[k] = (fit.sums[k] - fit.beside[k] * fit.sums[k + 1]) / fit.diagonal[k];
        }
    }
}

// Lines solved together: enough to keep the processor's dividers busy.
constexpr size_t LINES_TOGETHER = 4;

}  // namespace

void pixel_frequencies(const EdgeLog& log, double from, double span, std::span<float> out) {
    lines_pixel_frequencies(log, std::span<const double>(&from, 1), span, out);
}

void lines_pixel_frequencies(const EdgeLog& log, std::span<const double> froms, double span, std::span<float> out,
                             CrossingsRead read) {
    if (froms.empty() || out.empty()) {
        return;
    }
    const size_t width = out.size() / froms.size();
    const size_t points = width + 2 * SPANS_BESIDE + 1;
    std::array<PhaseFit, LINES_TOGETHER> fits;
    for (PhaseFit& fit : fits) {
        fit = {std::vector<double>(points), std::vector<double>(points), std::vector<double>(points)};
    }
    for (size_t first = 0; first < froms.size(); first += LINES_TOGETHER) {
        const size_t lines = std::min(LINES_TOGETHER, froms.size() - first);
        for (size_t line = 0; line < lines; ++line) {
            const double start = froms[first + line] - static_cast<double>(SPANS_BESIDE) * span;
            size_t cursor = 0;
            // Phases relative to the first point's keep the sums small.
            const double base = phase_at(log, start, cursor);
            clear(fits[line]);
            const double scatter = add_crossings(log, start, span, base, read, fits[line]);
            hold_to_curve(log, start, span, base, curve_weight_per_crossing(scatter), fits[line]);
        }
        solve_together(std::span<PhaseFit>(fits.data(), lines));
        for (size_t line = 0; line < lines; ++line) {
            const std::vector<double>& phases = fits[line].sums;
            float* row = out.data() + (first + line) * width;
            for (size_t x = 0; x < width; ++x) {
                row[x] = static_cast<float>((phases[SPANS_BESIDE + x + 1] - phases[SPANS_BESIDE + x]) * PIT_CLOCK / span);
            }
        }
    }
}

// The instants rise: the edges are walked once beside them, the last three
// behind the walk held, and each period is worked out once however many
// instants read it.
void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out) {
    uint64_t next = edge_after(log, static_cast<Ticks>(std::max(0.0, from)));
    constexpr Ticks NEVER = std::numeric_limits<Ticks>::max();
    const auto kept_time = [&log](uint64_t n) { return n >= log.first && n < log.end ? time_of(log, n) : 0; };
    EdgesInTurn in_turn{log};
    Ticks next_time = next < log.end ? in_turn(next) : NEVER;
    std::array<Ticks, 3> behind = {kept_time(next - 1), kept_time(next - 2), kept_time(next - 3)};  // next - 1 first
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
                next_time = next < log.end ? in_turn(next) : NEVER;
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
    forget_read_groups(log);
}

}  // namespace decode
