#pragma once
// Charts at whatever speed they come: while a chart's speed is not known, the
// signal is looked at at every speed at once; the phasing's period settles
// it, or else how alike the picture's lines are at each speed. A speed that
// is given is kept, and a phasing that says otherwise is noted.
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/chart_finder.hpp"
#include "analysis/edge_log.hpp"

namespace decode {

struct ChartSearch {
    std::optional<uint16_t> given_lpm;
    std::vector<ChartFinder> finders;  // one a speed while the speed is open, else the chart's own
    std::vector<uint16_t> speeds;      // of each finder
    bool settled = false;
    SpeedSource speed_from = SpeedSource::given;
    std::optional<ChartFound> picture;   // a picture begun, whose speed is still to be judged
    uint16_t phasing_lpm = 0;            // a phasing at another speed than the given one
    bool phasing_lpm_told = false;
    double reach = 0;                    // every finder has looked up to here
    double next_own_look = 0;            // when the search looks for a picture the finders missed, next
    std::vector<float> scratch;
    std::vector<float> edges_before;  // a line's edges and the line before's, while lines are set side by side
    std::vector<float> edges;
};

// given_lpm: that speed only; nullopt: the speed is found for each chart.
ChartSearch make_chart_search(std::optional<uint16_t> given_lpm, Ticks origin);

// Looks at the signal before `until`, and returns as soon as a chart has ended.
std::optional<ChartFound> next_chart(ChartSearch& search, const EdgeLog& log, Ticks until);
// The input ended at `end` (the end of the input, or the user ended it): the
// chart whose picture was coming in, if any.
std::optional<ChartFound> last_chart(ChartSearch& search, const EdgeLog& log, Ticks end, ChartEnd reason);

// The speed of a phasing that contradicts the given one, once each time one is seen.
std::optional<uint16_t> contradicting_phasing(ChartSearch& search);

// Where nothing that a chart still needs lies before: the log may forget what is earlier.
double search_keeps_from(const ChartSearch& search);


}  // namespace decode
