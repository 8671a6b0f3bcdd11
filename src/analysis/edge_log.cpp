#include "analysis/edge_log.hpp"

#include <algorithm>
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

uint64_t block_of(uint64_t n) { return n / EDGE_BLOCK; }

// A block from edge `end` on, the first of the log: everything before is
// forgotten (at the start, or after a gap no block can span, an hour).
void start_afresh(EdgeLog& log, Ticks t) {
    log.first_block = block_of(log.end);
    log.first = log.end;
    log.blocks.clear();
    log.blocks.push_back({t, {}, {}});
}

const EdgeBlock& block_holding(const EdgeLog& log, uint64_t n) { return log.blocks[n / EDGE_BLOCK - log.first_block]; }

Ticks offset_in(const EdgeBlock& block, uint64_t i) {
    return block.wide_offsets.empty() ? block.offsets[i] : block.wide_offsets[i];
}

void log_edge(EdgeLog& log, Ticks t) {
    if (log.blocks.empty() || t - log.blocks.back().start > std::numeric_limits<uint32_t>::max()) {
        start_afresh(log, t);
    } else if (log.end % EDGE_BLOCK == 0) {
        log.blocks.push_back({t, {}, {}});
    }
    EdgeBlock& block = log.blocks.back();
    const uint64_t i = log.end % EDGE_BLOCK;
    const Ticks offset = t - block.start;
    if (block.wide_offsets.empty() && offset > std::numeric_limits<uint16_t>::max()) {
        block.wide_offsets.assign(block.offsets.begin(), block.offsets.end());
    }
    if (block.wide_offsets.empty()) {
        block.offsets[i] = static_cast<uint16_t>(offset);
    } else {
        block.wide_offsets[i] = static_cast<uint32_t>(offset);
    }
    ++log.end;
}

// The first edge of block[first, last) whose offset is past reach; last when none is.
template <typename Offset>
uint64_t first_past(const Offset* offsets, uint64_t first, uint64_t last, Ticks reach) {
    while (first < last && offsets[first] <= reach) {
        ++first;
    }
    return first;
}

uint64_t first_past(const EdgeBlock& block, uint64_t first, uint64_t last, Ticks reach) {
    return block.wide_offsets.empty() ? first_past(block.offsets.data(), first, last, reach)
                                      : first_past(block.wide_offsets.data(), first, last, reach);
}

// From edge n towards walk_end, the first edge after t, block by block.
uint64_t walk_forward(const EdgeLog& log, uint64_t n, uint64_t walk_end, Ticks t) {
    while (n < walk_end) {
        const EdgeBlock& block = block_holding(log, n);
        if (t < block.start) {
            return n;
        }
        const uint64_t base = n / EDGE_BLOCK * EDGE_BLOCK;
        const uint64_t block_end = std::min(walk_end, base + EDGE_BLOCK);
        n = base + first_past(block, n - base, block_end - base, t - block.start);
        if (n < block_end) {
            return n;
        }
    }
    return n;
}

// Moves the cursor to the first edge after t: a few steps forward from where
// it stands, else a search.
uint64_t seek_after(const EdgeLog& log, Ticks t, size_t& cursor) {
    uint64_t n = cursor;
    // Most calls move a few edges on within one block: edge n - 1 and the walk stay in it.
    const uint64_t i = n % EDGE_BLOCK;
    if (i != 0 && n > log.first && n < log.end) {
        const EdgeBlock& block = block_holding(log, n);
        const uint64_t base = n - i;
        const uint64_t walk_end = std::min({EDGE_BLOCK, log.end - base, i + WALK_STEPS});
        if (t >= block.start && offset_in(block, i - 1) <= t - block.start) {
            const uint64_t past = first_past(block, i, walk_end, t - block.start);
            if (past < walk_end) {
                cursor = static_cast<size_t>(base + past);
                return base + past;
            }
        }
    }
    if (n < log.first || n > log.end || (n > log.first && edge_time(log, n - 1) > t)) {
        n = edge_after(log, t);
    } else {
        const uint64_t walk_end = std::min<uint64_t>(log.end, n + WALK_STEPS);
        n = walk_forward(log, n, walk_end, t);
        if (n == walk_end && n < log.end && edge_time(log, n) <= t) {
            n = edge_after(log, t);
        }
    }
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
    const uint64_t i = n % EDGE_BLOCK;
    if (i >= 1 && i + 2 < EDGE_BLOCK && n > log.first && n + 2 < log.end) {
        const EdgeBlock& block = block_holding(log, n);
        if (block.wide_offsets.empty()) {
            const double t0 = block.offsets[i];
            at = block.start + block.offsets[i];
            return {block.offsets[i - 1] - t0, block.offsets[i + 1] - t0, block.offsets[i + 2] - t0};
        }
        const double t0 = block.wide_offsets[i];
        at = block.start + block.wide_offsets[i];
        return {block.wide_offsets[i - 1] - t0, block.wide_offsets[i + 1] - t0, block.wide_offsets[i + 2] - t0};
    }
    at = edge_time(log, n);
    const double next = static_cast<double>(edge_time(log, n + 1) - at);
    const double before = n > log.first ? -static_cast<double>(at - edge_time(log, n - 1)) : -next;
    const double after = n + 2 < log.end ? static_cast<double>(edge_time(log, n + 2) - at) : 2 * next;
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

}  // namespace

void log_edges(EdgeLog& log, std::span<const Ticks> edges) {
    for (const Ticks t : edges) {
        log_edge(log, t);
    }
}

uint64_t edge_after(const EdgeLog& log, Ticks t) {
    uint64_t low = log.first;
    uint64_t high = log.end;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (edge_time(log, middle) <= t) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

uint16_t period_after_edge(const EdgeLog& log, uint64_t n) {
    if (n < log.first + 2) {
        return NO_PERIOD;
    }
    return static_cast<uint16_t>(
        std::min<Ticks>(edge_time(log, n) - edge_time(log, n - 2), std::numeric_limits<uint16_t>::max()));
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

namespace {

// How much the fit holds each meeting point to the smooth curve, for each
// crossing a span holds at the middle of the fax band: it settles a point no
// crossing lies next to, keeps noise from swinging a pixel whose span holds
// one crossing or none, and tempers the ringing that the band-pass leaves
// beside a sharp step of gray, which many crossings a span would show whole.
constexpr double CURVE_WEIGHT_PER_CROSSING = 0.7;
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

void hold_to_curve(const EdgeLog& log, double start, double span, double base, PhaseFit& fit) {
    const double weight = CURVE_WEIGHT_PER_CROSSING * CROSSINGS_PER_TICK * span;
    size_t cursor = 0;
    for (size_t k = 0; k < fit.diagonal.size(); ++k) {
        fit.diagonal[k] = weight;
        fit.beside[k] = 0.0;
        fit.sums[k] = weight * (phase_at(log, start + static_cast<double>(k) * span, cursor) - base);
    }
}

// Each crossing in the spans says the phase there, a half cycle on from the
// one before, lies on the straight line between the points either side.
void add_crossings(const EdgeLog& log, double start, double span, double base, PhaseFit& fit) {
    const size_t last_span = fit.diagonal.size() - 2;
    const double end = start + static_cast<double>(last_span + 1) * span;
    for (uint64_t n = edge_after(log, static_cast<Ticks>(std::max(0.0, start))); n < log.end; ++n) {
        const auto t = static_cast<double>(edge_time(log, n));
        if (t >= end) {
            break;
        }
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
}

void solve(PhaseFit& fit) {
    const size_t points = fit.diagonal.size();
    for (size_t k = 1; k < points; ++k) {
        const double share = fit.beside[k - 1] / fit.diagonal[k - 1];
        fit.diagonal[k] -= share * fit.beside[k - 1];
        fit.sums[k] -= share * fit.sums[k - 1];
    }
    fit.sums[points - 1] /= fit.diagonal[points - 1];
    for (size_t k = points - 1; k-- > 0;) {
        fit.sums[k] = (fit.sums[k] - fit.beside[k] * fit.sums[k + 1]) / fit.diagonal[k];
    }
}

}  // namespace

void pixel_frequencies(const EdgeLog& log, double from, double span, std::span<float> out) {
    if (out.empty()) {
        return;
    }
    const size_t points = out.size() + 2 * SPANS_BESIDE + 1;
    PhaseFit fit{std::vector<double>(points), std::vector<double>(points), std::vector<double>(points)};
    const double start = from - static_cast<double>(SPANS_BESIDE) * span;
    size_t cursor = 0;
    // Phases relative to the first point's keep the sums small.
    const double base = phase_at(log, start, cursor);
    hold_to_curve(log, start, span, base, fit);
    add_crossings(log, start, span, base, fit);
    solve(fit);
    for (size_t x = 0; x < out.size(); ++x) {
        out[x] = static_cast<float>((fit.sums[SPANS_BESIDE + x + 1] - fit.sums[SPANS_BESIDE + x]) * PIT_CLOCK / span);
    }
}

// The instants rise: the edges are walked once beside them, the last three
// behind the walk held, and each period is worked out once however many
// instants read it.
void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out) {
    uint64_t next = edge_after(log, static_cast<Ticks>(std::max(0.0, from)));
    constexpr Ticks NEVER = std::numeric_limits<Ticks>::max();
    const auto time_of = [&log](uint64_t n) { return n >= log.first && n < log.end ? edge_time(log, n) : 0; };
    Ticks next_time = next < log.end ? edge_time(log, next) : NEVER;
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
                next_time = next < log.end ? edge_time(log, next) : NEVER;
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
