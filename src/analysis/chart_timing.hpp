#pragma once
// Where a found chart's lines start and how long they last: from the phasing
// lines where they came, else from the picture; or at a given image_adjust.
#include <cstdint>
#include <optional>

#include "analysis/chart_finder.hpp"
#include "analysis/chart_image.hpp"
#include "analysis/edge_log.hpp"

namespace decode {

enum class SlantSource : uint8_t { phasing, picture, given };
// Where the line start came from: a whole phasing, the few phasing lines
// left of one, where the stop tone began after the last line, the picture's
// frame, its margins, or nothing certain: the picture's darkest band.
enum class LineStartSource : uint8_t { phasing, phasing_left, stop_tone, picture, picture_margins, picture_guess };

struct ChartLines {
    ChartTiming timing;
    SlantSource slant;
    LineStartSource line_start;
    int16_t image_adjust;  // for the interactive receiver, at the same speed
};

// given_adjust: the interactive receiver's line length at that adjust instead of a measured one.
ChartLines time_chart(const EdgeLog& log, const ChartFound& chart, std::optional<int16_t> given_adjust);

}  // namespace decode
