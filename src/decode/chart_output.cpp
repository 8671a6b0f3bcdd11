#include "decode/chart_output.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "decode/chart_report.hpp"
#include "decode/station_setup.hpp"
#include "platform/host/png_gray_file.hpp"
#include "platform/pc/timer_clock.hpp"

namespace decode {
namespace {

// Charts kept in memory at most while the disk has no room: at 4096 pixels
// and a long chart each is a few megabytes.
constexpr size_t MOST_CHARTS_KEPT = 8;

void say_lost(const ChartToWrite& chart) {
    std::fprintf(stderr, "zelkora decode: chart %d is lost: %s\n", chart.number, chart.reason.c_str());
}

void write_setup(const DecodeOptions& options, ChartToWrite& c) {
    if (options.setup_file.empty()) {
        return;
    }
    const SetupValues setup = station_setup(c.edges, c.lines.image_adjust, c.chart.lpm);
    std::string reason;
    if (write_station_setup(options.setup_file, setup, reason)) {
        c.setup_note = ", setup " + options.setup_file;
    } else {
        std::fprintf(stderr, "zelkora decode: cannot write %s: %s\n", options.setup_file.c_str(), reason.c_str());
        c.setup_failed = true;
    }
}

// The line's length as the chart was read, to a nanosecond: the sender's clock, as far as a listener can tell it.
std::string line_seconds_text(double line_ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", line_ticks / PIT_CLOCK);
    return text;
}

}  // namespace

std::vector<PngText> chart_texts(const DecodeOptions& options, const AirClock& clock, const ChartToWrite& c,
                                 const std::string& path, const std::string& summary) {
    const auto whole = [](double value) { return std::to_string(std::lround(value)); };
    std::vector<PngText> texts = {
        {"Software", "zelkora"},
        {"Title", c.broadcast ? c.broadcast->station + " " + c.broadcast->product
                              : std::filesystem::path(path).stem().string()},
        {"Source", options.sources.empty() ? "" : options.sources.front()},
    };
    if (const std::optional<std::string> created = utc_text(clock, c.chart.start)) {
        texts.push_back({"Creation Time", *created});
    }
    texts.insert(texts.end(), {
        {"zelkora:start", instant_text(clock, c.chart.start)},
        {"zelkora:stop", instant_text(clock, c.chart.end)},
        {"zelkora:lpm", std::to_string(c.chart.lpm)},
        {"zelkora:ioc", std::to_string(chart_ioc(c.chart))},
        {"zelkora:line-start", line_start_text(c.chart, c.lines.line_start)},
        {"zelkora:slant", slant_text(c.lines.slant)},
        {"zelkora:black-hz", whole(c.edges.black_hz)},
        {"zelkora:white-hz", whole(c.edges.white_hz)},
        {"zelkora:image-adjust", std::to_string(c.lines.image_adjust)},
        {"zelkora:line-seconds", line_seconds_text(c.lines.timing.line_ticks)},
    });
    if (c.broadcast) {
        texts.push_back({"zelkora:station", c.broadcast->station});
        texts.push_back({"zelkora:product", c.broadcast->product});
    }
    if (!options.frequency_khz.empty()) {
        texts.push_back({"zelkora:frequency-khz", options.frequency_khz});
    }
    if (const std::optional<std::string> recording = options.sources.empty() ? std::nullopt : recording_path(options.sources.front())) {
        texts.push_back({"zelkora:recording", std::filesystem::path(*recording).filename().string()});
    }
    texts.push_back({"zelkora:chart", std::to_string(c.number)});
    texts.push_back({"zelkora:summary", summary.substr(0, summary.find_last_not_of('\n') + 1)});
    if (c.broadcast) {
        if (const std::optional<std::string> expected = schedule_expects_otherwise(*c.broadcast, c.chart)) {
            texts.push_back({"zelkora:schedule-lpm-ioc", "expected " + *expected});
        }
    }
    return texts;
}

bool write_chart_out(const DecodeOptions& options, const AirClock& air, ChartToWrite& c) {
    if (!c.clock) {
        c.clock = clock_held_now(air);
        if (const std::optional<std::int64_t> start = utc_seconds_at(*c.clock, c.chart.start)) {
            if (const Broadcast* broadcast = broadcast_at(options.schedule, *start)) {
                c.broadcast = *broadcast;
            }
        }
        // Once, as the chart comes: each chart's setup replaces the last, the latest tuning of the station.
        write_setup(options, c);
    }
    const AirClock& clock = *c.clock;
    const ChartNaming naming{c.number, c.broadcast ? c.broadcast->station : "", c.broadcast ? c.broadcast->product : "",
                             c.chart.lpm, chart_ioc(c.chart)};
    const auto report_for = [&](const std::string& path) {
        std::string report = chart_report_line(
            clock, {c.number, c.chart, c.lines, c.edges, path, c.broadcast ? &*c.broadcast : nullptr});
        report.insert(report.size() - 1, c.setup_note);
        return report;
    };
    const auto texts_for = [&](const std::string& path) { return chart_texts(options, clock, c, path, report_for(path)); };
    std::string path = options.out_file;
    c.reason.clear();
    const bool written =
        path.empty()
            ? write_new_gray_png(
                  [&](int attempt) {
                      return chart_path_at(options, chart_name(clock, c.chart.start, naming, options.name_template),
                                           attempt);
                  },
                  c.grays, c.width, c.lines.timing.lines, path, c.reason, texts_for)
            : write_gray_png(path, c.grays, c.width, c.lines.timing.lines, c.reason, texts_for(path));
    if (!written) {
        return false;
    }
    std::fputs(report_for(path).c_str(), stderr);
    return true;
}

void keep_to_retry(ChartsToRetry& retry, ChartToWrite&& chart) {
    std::fprintf(stderr, "zelkora decode: %s; chart %d is kept to be tried again\n",
                 chart.reason.c_str(), chart.number);
    retry.charts.push_back(std::move(chart));
    // With eight kept, a ninth pushes out the front one.
    if (retry.charts.size() > MOST_CHARTS_KEPT) {
        say_lost(retry.charts.front());
        retry.charts.pop_front();
        ++retry.lost;
    }
}

void retry_charts(const DecodeOptions& options, const AirClock& clock, ChartsToRetry& retry) {
    // Stops at the first failure, leaving that chart and those behind it in order.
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
