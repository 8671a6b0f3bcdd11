#include "decode/session_gallery.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/chart_image.hpp"
#include "analysis/chart_timing.hpp"
#include "analysis/gray_edges.hpp"
#include "decode/chart_gallery.hpp"
#include "platform/host/png_gray_file.hpp"

namespace decode {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The chart coming in is drawn at a fraction of its width: it is drawn again and again, and only looked at.
constexpr int COMING_IN_SHRINK = 2;

fs::path coming_in_path(const DecodeOptions& options) { return fs::path(gallery_dir(options)) / CHART_IN_PROGRESS; }

void make_page(SessionGallery& g, const DecodeOptions& options, const Listening& listening) {
    std::string error;
    const Schedule* schedule = options.schedule.broadcasts.empty() ? nullptr : &options.schedule;
    const bool made = write_gallery(gallery_dir(options), schedule, listening, error);
    // A disk that stays full is told once, not at every try.
    if (!made && !g.failing) {
        std::fprintf(stderr, "zelkora decode: %s\n", error.c_str());
    }
    g.failing = !made;
    g.made = Clock::now();
}

Listening listening_of(const SessionGallery& g, const AirClock& clock, Ticks reach) {
    return {g.live, utc_seconds_at(clock, static_cast<double>(clock.origin)), utc_seconds_at(clock, static_cast<double>(reach)),
            std::nullopt};
}

void stop_showing(SessionGallery& g, const DecodeOptions& options) {
    std::error_code absent;
    fs::remove(coming_in_path(options), absent);
    g.showing = false;
}

bool draw_coming_in(const DecodeOptions& options, const EdgeLog& log, const ChartFound& chart) {
    const ChartLines lines = time_chart(log, chart, options.adjust);
    const std::optional<ToneEdges> edges = options.edges ? options.edges : chart_tone_edges(log, chart);
    if (!edges || lines.timing.lines <= 0) {
        return false;
    }
    const int width = (options.width > 0 ? options.width : true_aspect_width(chart.start_tone)) / COMING_IN_SHRINK;
    const std::vector<uint8_t> grays =
        chart_grays(log, lines.timing, width, *edges, options.grays, options.gray_table);
    std::string error;
    return write_gray_png(coming_in_path(options).string(), grays, width, lines.timing.lines, error);
}

}  // namespace

std::string gallery_dir(const DecodeOptions& options) { return options.out_dir.empty() ? "." : options.out_dir; }

std::optional<ChartFound> chart_coming_in(const ChartSearch& search, Ticks reach) {
    if (!search.settled || search.finders.size() != 1 || search.finders.front().phase != FinderPhase::picture) {
        return std::nullopt;
    }
    // The search gives a chart its speed only once the chart has ended.
    ChartFound chart = search.finders.front().current;
    chart.lpm = search.speeds.front();
    chart.speed_from = search.speed_from;
    chart.end = static_cast<double>(reach);
    chart.end_reason = ChartEnd::interrupted;
    return chart;
}

SessionGallery start_gallery(const DecodeOptions& options, const AirClock& clock, bool live) {
    SessionGallery g;
    g.live = live;
    if (options.gallery) {
        // What a session that was killed left coming in never came.
        stop_showing(g, options);
        make_page(g, options, listening_of(g, clock, clock.origin));
    }
    return g;
}

void gallery_after_chart(SessionGallery& g, const DecodeOptions& options, const AirClock& clock, Ticks reach) {
    if (!options.gallery) {
        return;
    }
    stop_showing(g, options);
    make_page(g, options, listening_of(g, clock, reach));
}

void gallery_while_listening(SessionGallery& g, const DecodeOptions& options, const AirClock& clock,
                             const ChartSearch& search, const EdgeLog& log, Ticks reach) {
    if (!options.gallery || !g.live) {
        return;
    }
    const auto now = Clock::now();
    const std::optional<ChartFound> coming = chart_coming_in(search, reach);
    Listening listening = listening_of(g, clock, reach);
    // A chart is found only at its end: none has begun before what the search still holds.
    listening.until_utc = utc_seconds_at(clock, std::min(static_cast<double>(reach), search_keeps_from(search)));
    if (coming) {
        listening.coming_in_utc = utc_seconds_at(clock, coming->start);
    }
    const bool was_showing = g.showing;
    if (coming && now >= g.next_drawing) {
        g.showing = draw_coming_in(options, log, *coming);
        // A long chart takes longer to draw: it is drawn less often, so that drawing takes a small share of the time.
        const auto took = Clock::now() - now;
        g.next_drawing = now + std::max<Clock::duration>(CHART_COMING_IN_INTERVAL, DRAWING_SHARE_INVERSE * took);
    } else if (!coming && g.showing) {
        stop_showing(g, options);
    }
    if (g.showing != was_showing || now - g.made >= LIVE_PAGE_INTERVAL) {
        make_page(g, options, listening);
    }
}

void gallery_at_end(SessionGallery& g, const DecodeOptions& options, const AirClock& clock, Ticks reach) {
    if (!options.gallery) {
        return;
    }
    stop_showing(g, options);
    g.live = false;
    make_page(g, options, listening_of(g, clock, reach));
}

}  // namespace decode
