#include "analysis/quiet_air.hpp"

#include <algorithm>
#include <cmath>

namespace decode {
namespace {

// Wider than any chart's black and white with a few hundred hertz of mistuning.
constexpr double BAND_LOW_HZ = 1000.0;
constexpr double BAND_HIGH_HZ = 2900.0;
// Noise, white or shaped as a receiver's passband, measures in the band at most
// about 85 % of a quarter second; a chart the finder still finds, 2 dB above
// the noise, 88 % and more.
constexpr double QUIET_SHARE_MAX = 0.86;
// Quiet air is judged a shortest line at a time.
constexpr double QUIET_STEP_LPM = 240.0;
// Every speed's lines fit a whole number of times into this: the finders skip it
// whole, each staying on its own grid of lines.
constexpr double SKIP_SECONDS = 2.0;
// The quiet air just before a signal is left to the finders, so that they meet
// the signal as they would after any noise.
constexpr double MARGIN_SECONDS = 8.0;

double line_of(double lpm) { return 60.0 * PIT_CLOCK / lpm; }

double finder_at(const ChartFinder& f) { return f.origin + static_cast<double>(f.next_stretch) * f.line_ticks; }

// Waiting: every finder idle, with no phasing pulse or picture held.
bool waiting(const ChartSearch& s) {
    if (s.picture) {
        return false;
    }
    return std::all_of(s.finders.begin(), s.finders.end(), [](const ChartFinder& f) {
        return f.phase == FinderPhase::idle && f.current.pulse_centres.empty();
    });
}

// What a run of noise lines does to a waiting finder.
void skip_lines(ChartFinder& f, uint64_t lines) {
    f.next_stretch += lines;
    f.misses += static_cast<int>(lines);
    f.alike = 0;
}

}  // namespace

double fax_band_share(const EdgeLog& log, double from, double to) {
    if (!(to > from) || log.end < log.first + 3) {
        return 0.0;
    }
    const auto start = static_cast<Ticks>(std::max(0.0, from));
    const auto stop = static_cast<Ticks>(std::max(0.0, to));
    // The period measured from edge n on is edge n less edge n - 2, up to edge n + 1.
    uint64_t n = edge_after(log, start);
    n = std::max(log.first + 2, n > log.first ? n - 1 : n);
    const auto shortest = static_cast<Ticks>(PIT_CLOCK / BAND_HIGH_HZ);
    const auto longest = static_cast<Ticks>(PIT_CLOCK / BAND_LOW_HZ);
    Ticks in_band = 0;
    for (; n + 1 < log.end; ++n) {
        const Ticks at = edge_time(log, n);
        if (at >= stop) {
            break;
        }
        const Ticks period = at - edge_time(log, n - 2);
        if (period >= shortest && period <= longest) {
            in_band += std::min(stop, edge_time(log, n + 1)) - std::max(start, at);
        }
    }
    return static_cast<double>(in_band) / (to - from);
}

double quiet_air_until(const EdgeLog& log, double from, double to) {
    const double step = line_of(QUIET_STEP_LPM);
    double at = from;
    while (at + step <= to && fax_band_share(log, at, at + step) < QUIET_SHARE_MAX) {
        at += step;
    }
    return at;
}

Ticks pass_over_quiet_air(ChartSearch& s, const EdgeLog& log, Ticks reach) {
    if (!waiting(s) || s.finders.empty()) {
        return reach;
    }
    double first = finder_at(s.finders.front());
    double last = first;
    for (const ChartFinder& f : s.finders) {
        first = std::min(first, finder_at(f));
        last = std::max(last, finder_at(f));
    }
    const double quiet_until = quiet_air_until(log, first, static_cast<double>(reach));
    const double skip = SKIP_SECONDS * PIT_CLOCK;
    const double skips = std::floor((quiet_until - MARGIN_SECONDS * PIT_CLOCK - last) / skip);
    if (skips >= 1) {
        for (size_t i = 0; i < s.finders.size(); ++i) {
            const auto lines_per_skip = static_cast<uint64_t>(std::lround(skip / s.finders[i].line_ticks));
            skip_lines(s.finders[i], static_cast<uint64_t>(skips) * lines_per_skip);
        }
    }
    const double step = line_of(QUIET_STEP_LPM);
    if (quiet_until + step <= static_cast<double>(reach)) {
        return reach;  // a signal has come: the finders look at it now
    }
    // Quiet up to the latest signal: the search moves on only where every
    // finder already stands, on the grid of its own steps.
    double now = finder_at(s.finders.front());
    for (const ChartFinder& f : s.finders) {
        now = std::min(now, finder_at(f));
    }
    if (s.settled) {
        return static_cast<Ticks>(std::max(s.reach, std::floor(now)));
    }
    const double steps = std::floor((now - s.reach) / step);
    return static_cast<Ticks>(steps > 0 ? s.reach + steps * step : s.reach);
}

}  // namespace decode
