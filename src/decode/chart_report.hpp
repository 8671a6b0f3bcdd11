#pragma once
// The one line on standard error that each chart written gives.
#include <string>

#include "analysis/chart_finder.hpp"
#include "decode/chart_naming.hpp"
#include "analysis/chart_timing.hpp"
#include "analysis/gray_edges.hpp"

namespace decode {

struct ChartWritten {
    int number;  // 1 for the session's first chart
    const ChartFound& chart;
    const ChartLines& lines;
    const ToneEdges& edges;
    const std::string& path;
};

std::string chart_report_line(const AirClock& clock, const ChartWritten& written);

}  // namespace decode
