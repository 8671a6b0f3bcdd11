#pragma once
// A chart's pixels to its file, its line to standard error, and, when the
// write fails on a long listening session (a disk that fills), the chart kept
// to be tried again, so that a moment without space loses no chart.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "analysis/chart_finder.hpp"
#include "decode/chart_naming.hpp"
#include "analysis/chart_timing.hpp"
#include "decode/decode_options.hpp"
#include "analysis/gray_edges.hpp"
#include "platform/host/png_gray_file.hpp"

namespace decode {

struct ChartToWrite {
    int number = 0;  // in the session, from 1
    ChartFound chart;
    ChartLines lines;
    ToneEdges edges{};
    int width = 0;
    std::vector<uint8_t> grays;
    std::string reason;  // why the last write failed
    bool setup_failed = false;  // the chart was written, its setup not
    // The clock as at the first try, so that each try names and times the chart alike.
    std::optional<AirClock> clock{};
    std::optional<Broadcast> broadcast{};  // the schedule's, found at the first try
    std::string setup_note{};              // ", setup FILE" once the setup is written
};

// Writes the chart, with its line and what it is in the file's text chunks,
// (and at its first try --write-setup's setup) and prints its line; false,
// with the reason in chart.reason, when it could not.
bool write_chart_out(const DecodeOptions& options, const AirClock& clock, ChartToWrite& chart);

// The chart's text chunks in its file at `path`, its line `summary` among them.
std::vector<PngText> chart_texts(const DecodeOptions& options, const AirClock& clock, const ChartToWrite& chart,
                                 const std::string& path, const std::string& summary);

struct ChartsToRetry {
    std::deque<ChartToWrite> charts;  // oldest first
    int lost = 0;                     // given up
};

// Keeps a chart that failed, saying so; past the limit the oldest is lost.
void keep_to_retry(ChartsToRetry& retry, ChartToWrite&& chart);
// Tries each kept chart again, oldest first (before each new chart, and now and then).
void retry_charts(const DecodeOptions& options, const AirClock& clock, ChartsToRetry& retry);
// The session ends: each chart still kept is lost, and said to be.
void give_up_charts(ChartsToRetry& retry);

}  // namespace decode
