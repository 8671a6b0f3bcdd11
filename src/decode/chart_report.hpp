#pragma once
// The one line on standard error that each chart written gives.
#include <string>
#include <string_view>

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

// A file's name for a line of report: a newline or another control character
// as \n or \xHH, and a backslash as \\, so that each report stays one line.
std::string name_in_report(std::string_view name);

}  // namespace decode
