#include "decode/decode_session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "decode/batch_progress.hpp"
#include "analysis/chart_search.hpp"
#include "analysis/chart_image.hpp"
#include "decode/chart_naming.hpp"
#include "decode/chart_output.hpp"
#include "decode/session_gallery.hpp"
#include "analysis/chart_timing.hpp"
#include "analysis/edge_log.hpp"
#include "analysis/gray_edges.hpp"
#include "analysis/quiet_air.hpp"
#include "platform/pc/heap.hpp"
#include "platform/signal/unpaced_reading.hpp"

namespace decode {
namespace {

// Signal read at a time from a recording or the demo; from a live source
// little at a time, so that a chart is written as soon as its end is known.
constexpr double READ_SECONDS = 10.0;
constexpr double LIVE_READ_SECONDS = 0.5;

struct Session {
    const DecodeOptions& options;
    SignalSource& source;
    Ticks reach = 0;  // the edges are in up to here
    AirClock clock;
    EdgeLog log;
    ChartSearch search;
    SessionOutcome outcome;
    std::optional<Ticks> recording_end;  // for the progress told to a batch
    double fraction_told = 0;
    ChartsToRetry retry;
    std::chrono::steady_clock::time_point retried;
    std::vector<std::int64_t> chart_starts_utc{};  // of every chart found, for the broadcasts missed
    SessionGallery gallery{};
};

// A chart kept for want of space is tried again this often while the air is quiet.
constexpr auto RETRY_INTERVAL = std::chrono::seconds(30);

void retry_now_and_then(Session& s) {
    const auto now = std::chrono::steady_clock::now();
    if (!s.retry.charts.empty() && now - s.retried >= RETRY_INTERVAL) {
        retry_charts(s.options, s.clock, s.retry);
        s.retried = now;
    }
}

// Each step of this much is told, so that a batch's line moves smoothly without flooding its pipe.
constexpr double PROGRESS_STEP = 0.005;

void tell_progress(Session& s) {
    if (!s.options.progress || !s.recording_end || *s.recording_end <= s.clock.origin) {
        return;
    }
    const double fraction = std::min(1.0, static_cast<double>(s.reach - s.clock.origin) /
                                              static_cast<double>(*s.recording_end - s.clock.origin));
    if (fraction - s.fraction_told >= PROGRESS_STEP) {
        s.fraction_told = fraction;
        std::fprintf(stderr, "%s\n", progress_saying(fraction).c_str());
    }
}

// A long chart's picture is made a band of lines at a time, and the edges
// behind each band that nothing else still needs are let go: an hour's chart
// never holds its whole edge log beside its whole picture.
constexpr int GRAY_BAND_LINES = 64;
// The freed edges go back to the system every so many bands: asking costs a walk over the heap.
constexpr int BANDS_A_GIVING_BACK = 16;

std::vector<uint8_t> chart_grays_letting_go(Session& s, const ChartTiming& timing, int width, const ToneEdges& edges) {
    std::vector<uint8_t> picture;
    picture.reserve(static_cast<size_t>(timing.lines) * static_cast<size_t>(width));
    const double needed_from = search_keeps_from(s.search);
    for (int first = 0; first < timing.lines; first += GRAY_BAND_LINES) {
        const int lines = std::min(GRAY_BAND_LINES, timing.lines - first);
        const ChartTiming band{timing.first_line_start + first * timing.line_ticks, timing.line_ticks, lines,
                               timing.lines_before + first, timing.lines_after + timing.lines - first - lines};
        const std::vector<uint8_t> rows = chart_grays(s.log, band, width, edges, s.options.grays, s.options.gray_table);
        picture.insert(picture.end(), rows.begin(), rows.end());
        // A line before the next band's still reads the edges around its ends.
        const double next_band = band.first_line_start + (band.lines - 1) * band.line_ticks;
        drop_edges_before(s.log, static_cast<Ticks>(std::max(0.0, std::min(next_band, needed_from))));
        if ((first / GRAY_BAND_LINES) % BANDS_A_GIVING_BACK == BANDS_A_GIVING_BACK - 1) {
            give_back_free_memory();
        }
    }
    return picture;
}

void write_chart(Session& s, const ChartFound& chart) {
    const ChartLines lines = time_chart(s.log, chart, s.options.adjust);
    const std::optional<ToneEdges> edges = s.options.edges ? s.options.edges : chart_tone_edges(s.log, chart);
    if (!edges || lines.timing.lines <= 0) {
        return;  // no black and white to tell apart: not a chart
    }
    const int width = s.options.width > 0 ? s.options.width : true_aspect_width(chart.start_tone);
    ChartToWrite out{++s.outcome.charts, chart, lines, *edges, width,
                     chart_grays_letting_go(s, lines.timing, width, *edges), {}};
    // A live source knows when its signal was on the air better the longer it runs.
    s.clock.air_lag_ticks = s.source.on_air_at(chart.start) - chart.start;
    if (const std::optional<std::int64_t> start = utc_seconds_at(clock_held_now(s.clock), chart.start)) {
        s.chart_starts_utc.push_back(*start);
    }
    // The older charts first, in the order they came: there may be room again.
    retry_charts(s.options, s.clock, s.retry);
    const bool written = write_chart_out(s.options, s.clock, out);
    s.outcome.setup_failed = s.outcome.setup_failed || out.setup_failed;
    if (written) {
        gallery_after_chart(s.gallery, s.options, s.clock, s.reach);
        return;
    }
    if (!stops_at_first(s.options)) {
        keep_to_retry(s.retry, std::move(out));
        return;
    }
    std::fprintf(stderr, "zelkora decode: %s\n", out.reason.c_str());
    s.outcome.failed = true;
}

bool wants_more(const Session& s) {
    return !s.outcome.failed && (!stops_at_first(s.options) || s.outcome.charts == 0);
}

// The broadcasts whose time has passed up to `until` without a chart, each told once as its reach passes.
void tell_missed(Session& s, double until) {
    if (s.options.schedule.broadcasts.empty()) {
        return;
    }
    const std::optional<std::int64_t> from = utc_seconds_at(s.clock, static_cast<double>(s.clock.origin));
    const std::optional<std::int64_t> to = utc_seconds_at(clock_held_now(s.clock), until);
    if (!from || !to) {
        return;
    }
    const std::vector<ScheduledBroadcast> missed =
        missed_broadcasts(s.options.schedule, *from, *to, s.chart_starts_utc);
    for (const ScheduledBroadcast& broadcast : missed) {
        const auto told = [&](const ScheduledBroadcast& m) {
            return m.utc_seconds == broadcast.utc_seconds && m.broadcast.station == broadcast.broadcast.station &&
                   m.broadcast.product == broadcast.broadcast.product;
        };
        if (std::none_of(s.outcome.missed.begin(), s.outcome.missed.end(), told)) {
            std::fprintf(stderr, "zelkora decode: missed: %s\n", broadcast_text(broadcast.broadcast).c_str());
            s.outcome.missed.push_back(broadcast);
        }
    }
}

// Reads the source to `end` (or for ever), writing each chart as it ends;
// `at_end` says what reaching `end` means for the chart coming in.
void decode_until(Session& s, std::optional<Ticks> end, ChartEnd at_end) {
    const auto chunk = static_cast<Ticks>((s.source.live() ? LIVE_READ_SECONDS : READ_SECONDS) * PIT_CLOCK);
    std::vector<Ticks> edges;
    for (;;) {
        // A stream tells its end only once it has come.
        if (const std::optional<Ticks> ended = s.source.live() ? s.source.signal_end_after(s.reach) : std::nullopt;
            ended && (!end || *ended < *end)) {
            end = ended;
        }
        if (!wants_more(s) || (end && s.reach >= *end) || reading_interrupted()) {
            break;
        }
        const Ticks target = end ? std::min(*end, s.reach + chunk) : s.reach + chunk;
        edges.clear();
        s.reach = read_edges_until(s.source, s.reach, target, edges);
        log_edges(s.log, edges);
        tell_progress(s);
        retry_now_and_then(s);
        while (wants_more(s)) {
            const Ticks until = pass_over_quiet_air(s.search, s.log, s.reach);
            const std::optional<ChartFound> chart = next_chart(s.search, s.log, until);
            if (!chart) {
                break;
            }
            write_chart(s, *chart);
        }
        if (const std::optional<uint16_t> phasing = contradicting_phasing(s.search)) {
            std::fprintf(stderr, "zelkora decode: warning: a phasing at %u lpm, not the %u given; decoding at %u\n",
                         unsigned{*phasing}, unsigned{*s.options.lpm}, unsigned{*s.options.lpm});
        }
        // A chart coming in is found only at its end: none can start before what the search still holds.
        tell_missed(s, std::min(static_cast<double>(s.reach), search_keeps_from(s.search)));
        gallery_while_listening(s.gallery, s.options, s.clock, s.search, s.log, s.reach);
        // A picture found under way from the first edge may be placed to start before it.
        drop_edges_before(s.log, static_cast<Ticks>(std::max(0.0, search_keeps_from(s.search))));
    }
    // The signal ended, or the user ended the reading: the chart coming in is kept as it stands.
    if (wants_more(s) && (end || reading_interrupted())) {
        const bool interrupted = reading_interrupted();
        if (const std::optional<ChartFound> chart = last_chart(s.search, s.log, interrupted ? s.reach : *end,
                                                               interrupted ? ChartEnd::interrupted : at_end)) {
            write_chart(s, *chart);
        }
    }
}

}  // namespace

SessionOutcome decode_source(const DecodeOptions& options, SignalSource& source) {
    const Ticks origin = start_unpaced(source);
    Session s{options, source, origin, air_clock(options.sources.front(), origin, options.start_utc_seconds), {}, make_chart_search(options.lpm, origin), {},
              source.live() ? std::nullopt : source.signal_end_after(origin), 0, {}, std::chrono::steady_clock::now()};
    s.gallery = start_gallery(options, s.clock, source.live());
    std::optional<Ticks> limit;
    if (options.duration_seconds) {
        limit = origin + static_cast<Ticks>(*options.duration_seconds * PIT_CLOCK);
    }
    // The signal on now ends (a recording, a demo transmission); with --keep-going the next one follows.
    std::optional<Ticks> end = source.signal_end_after(origin);
    for (;;) {
        const std::optional<Ticks> until = limit && (!end || *limit < *end) ? limit : end;
        decode_until(s, until, until == end ? ChartEnd::end_of_input : ChartEnd::interrupted);
        const std::optional<Ticks> next = end ? source.signal_end_after(*end + 1) : std::nullopt;
        if (!wants_more(s) || reading_interrupted() || !end || until != end || !next || *next <= *end) {
            break;
        }
        end = next;
    }
    if (!stops_at_first(options) || s.outcome.charts == 0) {
        tell_missed(s, static_cast<double>(s.reach));
    }
    retry_charts(options, s.clock, s.retry);
    give_up_charts(s.retry);
    gallery_at_end(s.gallery, options, s.clock, s.reach);
    s.outcome.lost = s.retry.lost;
    s.outcome.failed = s.outcome.failed || s.outcome.lost > 0 || s.outcome.setup_failed;
    return s.outcome;
}

}  // namespace decode
