#include "decode/edge_log.hpp"

#include <algorithm>

#include "core/state.hpp"
#include "rx/edge_timing.hpp"

namespace decode {

namespace {

constexpr uint16_t NO_PERIOD = 0;
constexpr float SILENT_HZ = 0.0f;
constexpr size_t WALK_STEPS = 16;

}  // namespace

void log_edges(EdgeLog& log, std::span<const Ticks> edges) {
    for (const Ticks t : edges) {
        // The stopwatch counts 16 bits: the interval wraps as it does on the interface.
        take_edge(log.edge, static_cast<uint16_t>(t - log.previous_edge));
        log.previous_edge = t;
        log.times.push_back(t);
        log.periods.push_back(log.edge.last_period);
    }
}

uint16_t period_at(const EdgeLog& log, Ticks t, size_t& cursor) {
    const size_t count = log.times.size();
    if (cursor > count || (cursor > 0 && log.times[cursor - 1] > t)) {
        cursor = static_cast<size_t>(std::upper_bound(log.times.begin(), log.times.end(), t) - log.times.begin());
    } else {
        // A few steps forward, then a search for a longer jump.
        const size_t walk_end = std::min(count, cursor + WALK_STEPS);
        while (cursor < walk_end && log.times[cursor] <= t) {
            ++cursor;
        }
        if (cursor == walk_end && cursor < count && log.times[cursor] <= t) {
            cursor = static_cast<size_t>(std::upper_bound(log.times.begin() + static_cast<std::ptrdiff_t>(cursor),
                                                          log.times.end(), t) -
                                         log.times.begin());
        }
    }
    return cursor == 0 ? NO_PERIOD : log.periods[cursor - 1];
}

double mean_frequency(const EdgeLog& log, double from, double to, size_t& cursor) {
    period_at(log, static_cast<Ticks>(from), cursor);
    size_t i = cursor;
    double sum = 0.0;
    double t = from;
    while (t < to) {
        const double next = i < log.times.size() ? std::min(to, static_cast<double>(log.times[i])) : to;
        if (i > 0 && next > t && log.periods[i - 1] != NO_PERIOD) {
            sum += (next - t) * PIT_CLOCK / log.periods[i - 1];
        }
        t = std::max(t, next);
        ++i;
    }
    return to > from ? sum / (to - from) : 0.0;
}

void frequency_trace(const EdgeLog& log, double from, double step, std::span<float> out) {
    size_t cursor = static_cast<size_t>(
        std::upper_bound(log.times.begin(), log.times.end(), static_cast<Ticks>(std::max(0.0, from))) -
        log.times.begin());
    for (size_t i = 0; i < out.size(); ++i) {
        const uint16_t period = period_at(log, static_cast<Ticks>(from + step * static_cast<double>(i)), cursor);
        out[i] = period == NO_PERIOD ? SILENT_HZ : static_cast<float>(PIT_CLOCK) / period;
    }
}

void drop_edges_before(EdgeLog& log, Ticks t) {
    // One edge before t stays: it holds the period read until the next edge.
    const auto first_kept = std::upper_bound(log.times.begin(), log.times.end(), t) - log.times.begin();
    const auto dropped = std::max<std::ptrdiff_t>(0, first_kept - 1);
    log.times.erase(log.times.begin(), log.times.begin() + dropped);
    log.periods.erase(log.periods.begin(), log.periods.begin() + dropped);
}

}  // namespace decode
