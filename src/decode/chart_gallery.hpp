#pragma once
// The gallery: index.html in the output directory, made each time from the
// charts that are there (each PNG's own text chunks), so that it is right
// after a restart and after a batch. The newest first, the latest of each
// product on top, the chart coming in from a live source, and the scheduled
// broadcasts that brought no chart. Plain HTML and CSS that name only files
// beside the page, so that it works from file:// and from any static server.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decode/broadcast_schedule.hpp"

namespace decode {

constexpr std::string_view GALLERY_OPTION = "--gallery";
constexpr std::string_view GALLERY_PAGE = "index.html";
constexpr std::string_view THUMBNAIL_DIR = "thumbs";
// The picture of the chart coming in, rewritten every few seconds; never taken for a chart.
constexpr std::string_view CHART_IN_PROGRESS = "in-progress.png";
// A live page reloads itself this often, to show the chart coming in.
constexpr int LIVE_REFRESH_SECONDS = 10;
// Broadcasts missed are shown for the last day heard: a schedule repeats daily.
constexpr std::int64_t MISSED_SHOWN_SECONDS = 24 * 3600;

struct GalleryChart {
    std::string file;  // its name in the directory
    std::string title;
    std::string summary;
    std::string station;
    std::string product;
    std::string recording;
    std::optional<double> utc_start;  // seconds since the epoch, when the chart's start is known in UTC
    std::optional<double> utc_stop;
    double newness = 0;               // the UTC start, else when the file was written
    bool has_thumbnail = false;
};

struct MissedBroadcast {
    std::int64_t utc_seconds = 0;  // when it was due
    std::string broadcast;         // "08:24 GYA Surface analysis"
};

struct GalleryPage {
    std::vector<GalleryChart> charts;  // in any order
    std::vector<MissedBroadcast> missed;
    bool in_progress = false;          // the chart coming in is there to show
    std::string coming_in;             // what it is and since when, as far as that is known
    int refresh_seconds = 0;           // 0: the page stays as it is
    std::int64_t made_utc = 0;         // seconds since the epoch
};

// The text for HTML's text and attributes: & < > " ' as references, control
// characters as U+FFFD, and bytes that are not UTF-8 read as Latin-1, as PNG text is.
std::string html_escaped(std::string_view text);
// A file name as a relative URL: every byte but letters, digits and -._~ as %XX,
// so that no name can read as a scheme, a query or a path out of the directory.
std::string url_of_file(std::string_view name);

// "2027-01-01T08:24:10.3Z" as seconds since the epoch; nullopt for an offset into a recording.
std::optional<double> utc_seconds_in(std::string_view rfc3339);

// The page, the newest first: the latest chart of each station's product, the
// chart coming in, the broadcasts missed, then every chart.
std::string gallery_html(const GalleryPage& page);

// The charts in `dir` with what their text chunks say: the PNG files the
// decoder wrote (Software "zelkora"), not the chart coming in nor anything else.
std::vector<GalleryChart> charts_in(const std::string& dir);

// What the session heard, for the broadcasts missed and the page's refresh.
struct Listening {
    bool live = false;                       // a live source still being read
    std::optional<std::int64_t> since_utc;   // the span heard, when it is known in UTC
    std::optional<std::int64_t> until_utc;
    std::optional<std::int64_t> coming_in_utc;  // the start of the chart coming in: its broadcast is not missed
};

// The broadcasts due in the span heard (and the span the charts themselves
// cover), in the last day of it, that no chart came for.
std::vector<MissedBroadcast> broadcasts_missed(const Schedule& schedule, const std::vector<GalleryChart>& charts,
                                               const Listening& listening);

// Makes the thumbnails that are missing or older than their charts, then
// replaces index.html whole. False, with the reason, when the page could not
// be written; a thumbnail that cannot be made is left out.
bool write_gallery(const std::string& dir, const Schedule* schedule, const Listening& listening, std::string& error);

}  // namespace decode
