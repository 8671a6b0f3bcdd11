#pragma once
// The gallery as a session keeps it: made again after each chart, and, from
// a live source, the chart coming in drawn every few seconds beside the charts.
#include <chrono>
#include <optional>
#include <string>

#include "analysis/chart_search.hpp"
#include "analysis/edge_log.hpp"
#include "decode/chart_naming.hpp"
#include "decode/decode_options.hpp"

namespace decode {

// The chart coming in is drawn again this often, and the page made again at
// least this often while a live source is heard (for the broadcasts that pass).
constexpr auto CHART_COMING_IN_INTERVAL = std::chrono::seconds(10);
// Drawing it takes at most a tenth of the time between two drawings.
constexpr int DRAWING_SHARE_INVERSE = 10;
constexpr auto LIVE_PAGE_INTERVAL = std::chrono::seconds(60);

struct SessionGallery {
    bool live = false;
    bool showing = false;  // the chart coming in is on the page
    bool failing = false;  // the page could not be written the last time, and that was told
    std::chrono::steady_clock::time_point next_drawing{};  // when it is to be drawn again
    std::chrono::steady_clock::time_point made{};   // when the page was made last
};

// Where the gallery is: the output directory.
std::string gallery_dir(const DecodeOptions& options);

// Each does nothing without --gallery.
SessionGallery start_gallery(const DecodeOptions& options, const AirClock& clock, bool live);
// A chart was written: the page shows it, and no longer the chart coming in.
void gallery_after_chart(SessionGallery& gallery, const DecodeOptions& options, const AirClock& clock, Ticks reach);
// After each read of a live source: the chart coming in, as far as it has come.
void gallery_while_listening(SessionGallery& gallery, const DecodeOptions& options, const AirClock& clock,
                             const ChartSearch& search, const EdgeLog& log, Ticks reach);
// The session ends: the page stands still, with what was written.
void gallery_at_end(SessionGallery& gallery, const DecodeOptions& options, const AirClock& clock, Ticks reach);

// The chart whose picture is coming in, up to `reach`, once its speed is known.
std::optional<ChartFound> chart_coming_in(const ChartSearch& search, Ticks reach);

}  // namespace decode
