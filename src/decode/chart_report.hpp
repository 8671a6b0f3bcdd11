#pragma once
// The one line on standard error that each chart written gives.
#include <optional>
#include <string>
#include <string_view>

#include "analysis/chart_finder.hpp"
#include "decode/chart_naming.hpp"
#include "analysis/chart_timing.hpp"
#include "analysis/gray_edges.hpp"
#include "decode/broadcast_schedule.hpp"

namespace decode {

struct ChartWritten {
    int number;  // 1 for the session's first chart
    const ChartFound& chart;
    const ChartLines& lines;
    const ToneEdges& edges;
    const std::string& path;
    const Broadcast* broadcast = nullptr;  // the schedule's, when it names one
};

// "chart 1: start ..., file NAME\n".
std::string chart_report_line(const AirClock& clock, const ChartWritten& written);

// The index of cooperation the chart was drawn at: its start tone's, else 576.
int chart_ioc(const ChartFound& chart);
// "120/576" when the broadcast expects a speed or IOC other than the chart's (an IOC only where a start tone told it).
std::optional<std::string> schedule_expects_otherwise(const Broadcast& broadcast, const ChartFound& chart);
// Where the line start and the line length came from, as the chart's line says.
std::string line_start_text(const ChartFound& chart, LineStartSource start);
std::string slant_text(SlantSource slant);

// A file's name for a line of report: a newline or another control character
// as \n or \xHH, and a backslash as \\, so that each report stays one line.
std::string name_in_report(std::string_view name);

}  // namespace decode
