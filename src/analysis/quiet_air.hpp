#pragma once
// Stretches of the air that hold no fax, passed over at about the cost of
// reading them. Noise through the detector's filter measures a frequency
// that wanders all over the band and beyond; any fax signal the finder can
// still find, even a few dB above the noise, keeps it near black and white
// nearly all the time. While the search waits for a chart, quiet air well
// before the latest signal is skipped by every finder at once, on their own
// grids, as a run of noise lines would leave them.
#include "analysis/chart_search.hpp"
#include "analysis/edge_log.hpp"

namespace decode {

// The share of [from, to) in which the frequency the receiver measures lies in
// the wide band that any transmission, mistuned a little, keeps to.
double fax_band_share(const EdgeLog& log, double from, double to);

// The end of the run of quiet air from `from` on, before `to`, in whole steps
// of the shortest line: `from` when the air there may carry a fax.
double quiet_air_until(const EdgeLog& log, double from, double to);

// Moves a waiting search past the quiet air in the signal up to `reach`,
// and returns how far it should look now: `reach`, or less while the air is
// quiet right up to it (the latest quiet air is judged when more has come).
Ticks pass_over_quiet_air(ChartSearch& search, const EdgeLog& log, Ticks reach);

}  // namespace decode
