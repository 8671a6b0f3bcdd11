#pragma once
// Where a chart's last line ended, to a small part of a pixel: the stop tone
// follows the last line at once, black and white in turn at its own rate, so
// its first black marks the seam where every line of the chart starts, however
// little the picture itself shows of it.
#include <optional>

#include "analysis/edge_log.hpp"

namespace decode {

// The stop tone's onset, near `around` (where it was found, to a part of a
// line of line_ticks); nullopt where no steady tone follows there.
std::optional<double> stop_tone_onset_exact(const EdgeLog& log, double around, double line_ticks);

}  // namespace decode
