#pragma once
// Where a chart's lines meet, and the line length that stands them straight,
// from the picture alone: neighbouring columns of a chart are alike, so along
// the line the mean frequency jumps little, but where each line's end meets
// the next line's start, it jumps between things the page does not put side by
// side. The page's edges run straight down the chart, as its frame, margins
// and rules do: folded at the true line length, the jumps of all of them fall
// in the same columns on every line; at any other length they lean and spread.
#include <optional>

#include "analysis/edge_log.hpp"

namespace decode {

// How sharply the jumps down the lines from first_line_start stand in one
// column, folded at line_ticks: the most of them that any column gathers.
double straight_jumps(const EdgeLog& log, double first_line_start, int lines, double line_ticks);

// The line length within reach_ppm of around_ticks whose fold stands the
// picture's jumps straightest, where that is clearly straighter than the
// fold at `measured` (a length found otherwise), to about a pixel over the
// lines (the middle ones of a long chart); nullopt where it is not, or
// stands within a pixel of `measured`.
std::optional<double> straighter_line(const EdgeLog& log, double first_line_start, int lines, double around_ticks,
                                      double reach_ppm, double measured);

}  // namespace decode
