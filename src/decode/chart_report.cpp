#include "decode/chart_report.hpp"

#include <cstdio>
#include <string>

namespace decode {
namespace {

// A start that is neither of the two tones falls to the default, where under_way alone picks the
// wording.
const char* start_text(const ChartFound& chart) {
    switch (chart.start_tone) {
    case StretchKind::start_tone_576: return "start tone 300 Hz, IOC 576";
    case StretchKind::start_tone_288: return "start tone 675 Hz, IOC 288";
    default: return chart.under_way ? "picture under way, no start tone" : "phasing, no start tone";
    }
}

const char* end_text(ChartEnd end) {
    switch (end) {
    case ChartEnd::stop_tone: return "stop tone";
    case ChartEnd::end_of_input: return "end of input";
    case ChartEnd::signal_lost: return "signal lost";
    case ChartEnd::interrupted: return "interrupted";
    case ChartEnd::next_chart: return "next chart";
    case ChartEnd::length_limit: return "longest chart";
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

std::string broadcast_in_report(const ChartWritten& w) {
    if (w.broadcast == nullptr) {
        return {};
    }
    const std::optional<std::string> expected = schedule_expects_otherwise(*w.broadcast, w.chart);
    return ", broadcast " + name_in_report(w.broadcast->station + " " + w.broadcast->product) +
           (expected ? " (the schedule expects " + *expected + ")" : "");
}

}  // namespace

std::string line_start_text(const ChartFound& chart, LineStartSource start) {
    switch (start) {
    case LineStartSource::phasing: return "from the phasing";
    case LineStartSource::phasing_left:
        return "from the phasing left (" + std::to_string(chart.pulse_centres.size()) + " lines)";
    case LineStartSource::picture: return "from the picture's frame";
    case LineStartSource::stop_tone: return "from where the stop tone began";
    case LineStartSource::picture_margins: return "from the picture's margins";
    case LineStartSource::picture_guess: return "a guess: the picture shows no frame or margin";
    }
    return "";
}

std::string slant_text(SlantSource slant) {
    switch (slant) {
    case SlantSource::phasing: return "from the phasing and the picture";
    case SlantSource::picture: return "from the picture";
    case SlantSource::given: return "as given";
    }
    return "";
}

int chart_ioc(const ChartFound& chart) { return chart.start_tone == StretchKind::start_tone_288 ? 288 : 576; }

std::optional<std::string> schedule_expects_otherwise(const Broadcast& broadcast, const ChartFound& chart) {
    const bool ioc_told = chart.start_tone == StretchKind::start_tone_576 || chart.start_tone == StretchKind::start_tone_288;
    const bool other_speed = broadcast.lpm != 0 && broadcast.lpm != chart.lpm;
    const bool other_ioc = broadcast.ioc != 0 && ioc_told && broadcast.ioc != chart_ioc(chart);
    if (!other_speed && !other_ioc) {
        return std::nullopt;
    }
    return std::to_string(broadcast.lpm) + "/" + std::to_string(broadcast.ioc);
}

std::string chart_report_line(const AirClock& clock, const ChartWritten& w) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  "chart %d: start %s (%s), stop %s (%s), %d lines, %u lpm (%s), line start %s, "
                  "edges %.0f,%.0f Hz, image_adjust %d (%s)%s, file %s\n",
                  w.number, start_time_text(clock, w.chart.start).c_str(), start_text(w.chart),
                  stop_time_text(clock, w.chart.end).c_str(), end_text(w.chart.end_reason),
                  w.lines.timing.lines, unsigned{w.chart.lpm}, speed_text(w.chart.speed_from),
                  line_start_text(w.chart, w.lines.line_start).c_str(), w.edges.black_hz, w.edges.white_hz,
                  w.lines.image_adjust, slant_text(w.lines.slant).c_str(), broadcast_in_report(w).c_str(),
                  name_in_report(w.path).c_str());
    return line;
}

std::string name_in_report(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (code < 0x20 || code == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned{code});
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace decode
