#include "decode/chart_report.hpp"

#include <cstdio>
#include <string>

namespace decode {
namespace {

const char* start_text(StretchKind tone) {
    switch (tone) {
    case StretchKind::start_tone_576: return "start tone 300 Hz, IOC 576";
    case StretchKind::start_tone_288: return "start tone 675 Hz, IOC 288";
    default: return "phasing, no start tone";
    }
}

const char* slant_text(SlantSource slant) {
    switch (slant) {
    case SlantSource::phasing: return "from the phasing and the picture";
    case SlantSource::picture: return "from the picture";
    case SlantSource::given: return "as given";
    }
    return "";
}

const char* speed_text(SpeedSource speed) {
    switch (speed) {
    case SpeedSource::given: return "as given";
    case SpeedSource::phasing: return "found from the phasing";
    case SpeedSource::picture: return "found from the picture";
    }
    return "";
}

std::string line_start_text(const ChartFound& chart, LineStartSource start) {
    switch (start) {
    case LineStartSource::phasing: return "from the phasing";
    case LineStartSource::phasing_left:
        return "from the " + std::to_string(chart.pulse_centres.size()) + " phasing lines left";
    case LineStartSource::picture: return "from the picture's frame";
    }
    return "";
}

}  // namespace

std::string chart_report_line(const AirClock& clock, const ChartWritten& w) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  "chart %d: start %s (%s), stop %s (%s), %d lines, %u lpm (%s), line start %s, "
                  "edges %.0f,%.0f Hz, image_adjust %d (%s), file %s\n",
                  w.number, start_time_text(clock, w.chart.start).c_str(), start_text(w.chart.start_tone),
                  stop_time_text(clock, w.chart.end).c_str(), w.chart.stop_tone ? "stop tone" : "end of signal",
                  w.lines.timing.lines, unsigned{w.chart.lpm}, speed_text(w.chart.speed_from),
                  line_start_text(w.chart, w.lines.line_start).c_str(), w.edges.black_hz, w.edges.white_hz,
                  w.lines.image_adjust, slant_text(w.lines.slant), w.path.c_str());
    return line;
}

}  // namespace decode
