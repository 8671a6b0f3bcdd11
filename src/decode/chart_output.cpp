#include "decode/chart_output.hpp"

#include <cstdio>

#include "decode/chart_report.hpp"
#include "decode/station_setup.hpp"
#include "platform/host/png_gray_file.hpp"

namespace decode {
namespace {

// Charts kept in memory at most while the disk has no room: at 4096 pixels
// and a long chart each is a few megabytes.
constexpr size_t MOST_CHARTS_KEPT = 8;

void say_lost(const ChartToWrite& chart) {
    std::fprintf(stderr, "zelkora decode: chart %d is lost: %s\n", chart.number, chart.reason.c_str());
}

}  // namespace

bool write_chart_out(const DecodeOptions& options, const AirClock& air, ChartToWrite& c) {
    if (!c.clock) {
        c.clock = clock_held_now(air);
    }
    const AirClock& clock = *c.clock;
    std::string path = options.out_file;
    c.reason.clear();
    const bool written =
        path.empty()
            ? write_new_gray_png([&](int attempt) { return chart_path_at(options, chart_name(clock, c.chart.start, c.number), attempt); },
                                 c.grays, c.width, c.lines.timing.lines, path, c.reason)
            : write_gray_png(path, c.grays, c.width, c.lines.timing.lines, c.reason);
    if (!written) {
        return false;
    }
    std::string report = chart_report_line(clock, {c.number, c.chart, c.lines, c.edges, path});
    if (!options.setup_file.empty()) {
        // Each chart's setup replaces the last: the latest tuning of the station.
        const SetupValues setup = station_setup(c.edges, c.lines.image_adjust, c.chart.lpm);
        std::string reason;
        if (write_station_setup(options.setup_file, setup, reason)) {
            report.insert(report.size() - 1, ", setup " + options.setup_file);
        } else {
            std::fprintf(stderr, "zelkora decode: cannot write %s: %s\n", options.setup_file.c_str(), reason.c_str());
            c.setup_failed = true;
        }
    }
    std::fputs(report.c_str(), stderr);
    return true;
}

void keep_to_retry(ChartsToRetry& retry, ChartToWrite&& chart) {
    std::fprintf(stderr, "zelkora decode: %s; chart %d is kept to be tried again\n",
                 chart.reason.c_str(), chart.number);
    retry.charts.push_back(std::move(chart));
    if (retry.charts.size() > MOST_CHARTS_KEPT) {
        say_lost(retry.charts.front());
        retry.charts.pop_front();
        ++retry.lost;
    }
}

void retry_charts(const DecodeOptions& options, const AirClock& clock, ChartsToRetry& retry) {
    while (!retry.charts.empty() && write_chart_out(options, clock, retry.charts.front())) {
        retry.charts.pop_front();
    }
}

void give_up_charts(ChartsToRetry& retry) {
    for (const ChartToWrite& chart : retry.charts) {
        say_lost(chart);
    }
    retry.lost += static_cast<int>(retry.charts.size());
    retry.charts.clear();
}

}  // namespace decode
