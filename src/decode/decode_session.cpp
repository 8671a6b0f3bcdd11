#include "decode/decode_session.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "decode/batch_progress.hpp"
#include "decode/chart_finder.hpp"
#include "decode/chart_image.hpp"
#include "decode/chart_naming.hpp"
#include "decode/chart_report.hpp"
#include "decode/chart_timing.hpp"
#include "decode/edge_log.hpp"
#include "decode/gray_edges.hpp"
#include "platform/host/png_gray_file.hpp"
#include "platform/signal/unpaced_reading.hpp"

namespace decode {
namespace {

// Signal read at a time from a recording or the demo.
constexpr double READ_SECONDS = 10.0;

struct Session {
    const DecodeOptions& options;
    SignalSource& source;
    Ticks reach = 0;  // the edges are in up to here
    AirClock clock;
    EdgeLog log;
    ChartFinder finder;
    SessionOutcome outcome;
    std::optional<Ticks> recording_end;  // for the progress told to a batch
    double fraction_told = 0;
};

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

void write_chart(Session& s, const ChartFound& chart) {
    const ChartLines lines = time_chart(s.log, chart, s.options.lpm, s.options.adjust);
    const double phasing_from = chart.pulse_centres.empty() ? chart.picture_from : chart.pulse_centres.front();
    const std::optional<ToneEdges> edges =
        s.options.edges ? s.options.edges
                        : find_tone_edges(s.log, static_cast<Ticks>(phasing_from), static_cast<Ticks>(chart.end));
    if (!edges || lines.timing.lines <= 0) {
        return;  // no black and white to tell apart: not a chart
    }
    const int width = s.options.width > 0 ? s.options.width : true_aspect_width(chart.start_tone);
    const std::vector<uint8_t> grays = chart_grays(s.log, lines.timing, width, *edges, s.options.grays,
                                                   s.options.gray_table);
    const int number = ++s.outcome.charts;
    const std::string name = chart_name(s.clock, chart.start, number);
    const std::string path = claim_chart_path(s.options, name);
    std::string error = path.empty() ? "no free name for " + name + " in " + s.options.out_dir : "";
    if (!error.empty() || !write_gray_png(path, grays, width, lines.timing.lines, error)) {
        release_chart_path(s.options, path);
        std::fprintf(stderr, "zelkora decode: %s\n", error.c_str());
        s.outcome.failed = true;
        return;
    }
    std::fputs(chart_report_line(s.clock, {number, chart, lines, *edges, path}).c_str(), stderr);
}

bool wants_more(const Session& s) { return !s.outcome.failed && (s.options.keep_going || s.outcome.charts == 0); }

// Reads the source to `end` (or for ever), writing each chart as it ends.
void decode_until(Session& s, std::optional<Ticks> end) {
    const auto chunk = static_cast<Ticks>(READ_SECONDS * PIT_CLOCK);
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
        while (wants_more(s)) {
            const std::optional<ChartFound> chart = next_chart(s.finder, s.log, s.reach);
            if (!chart) {
                break;
            }
            write_chart(s, *chart);
        }
        drop_edges_before(s.log, static_cast<Ticks>(finder_keeps_from(s.finder)));
    }
    // The signal ended, or the user ended the reading: the chart coming in is kept as it stands.
    if (wants_more(s) && (end || reading_interrupted())) {
        if (const std::optional<ChartFound> chart = last_chart(s.finder, reading_interrupted() ? s.reach : *end)) {
            write_chart(s, *chart);
        }
    }
}

}  // namespace

SessionOutcome decode_source(const DecodeOptions& options, SignalSource& source) {
    const Ticks origin = start_unpaced(source);
    Session s{options, source, origin, air_clock(options.sources.front(), origin), {}, make_chart_finder(options.lpm, origin), {},
              source.live() ? std::nullopt : source.signal_end_after(origin), 0};
    std::optional<Ticks> limit;
    if (options.duration_seconds) {
        limit = origin + static_cast<Ticks>(*options.duration_seconds * PIT_CLOCK);
    }
    // The signal on now ends (a recording, a demo transmission); with --keep-going the next one follows.
    std::optional<Ticks> end = source.signal_end_after(origin);
    for (;;) {
        const std::optional<Ticks> until = limit && (!end || *limit < *end) ? limit : end;
        decode_until(s, until);
        const std::optional<Ticks> next = end ? source.signal_end_after(*end + 1) : std::nullopt;
        if (!wants_more(s) || reading_interrupted() || !end || until != end || !next || *next <= *end) {
            break;
        }
        end = next;
    }
    return s.outcome;
}

}  // namespace decode
