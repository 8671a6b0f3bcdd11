#pragma once
// When each chart was on the air, and the file it goes to. A live source's
// charts are timed and named in UTC; a recording's are named after it and
// timed as offsets into it, since its file's dates tell nothing sure of the
// air, unless its name or the user tells when it began: it is then timed in UTC too.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decode/decode_options.hpp"
#include "platform/host/host.hpp"

namespace decode {

struct AirClock {
    Ticks origin = 0;                                   // the signal's first instant
    std::chrono::system_clock::time_point wall_origin;  // when that instant was on the air (live)
    std::optional<std::string> recording;               // the recording's name without its extension
    bool never_ahead = false;                           // a stream read faster than the air: no time after now
    std::optional<std::chrono::system_clock::time_point> now;  // "now" for never_ahead, when it is held
    double air_lag_ticks = 0;  // how much later than its instants say a live signal was on the air
    bool in_utc = true;        // false for a recording whose start is not known
};

// `start_utc_seconds`: when the signal's first instant was on the air, if the
// user says; else a recording's name may tell it.
AirClock air_clock(std::string_view source, Ticks origin, std::optional<std::int64_t> start_utc_seconds = std::nullopt);
// The clock with "now" held where it is, so that a chart's name and its line,
// made a moment apart, tell the same time.
AirClock clock_held_now(const AirClock& clock);

// The start of a chart, "2026-10-25 14:03:07.4 UTC" or "+0:01:23" into the recording.
std::string start_time_text(const AirClock& clock, double ticks);
// The end of a chart, "14:20:41" or "+0:18:57".
std::string stop_time_text(const AirClock& clock, double ticks);

// The instant in seconds since the epoch (UTC) that `ticks` was on the air; none for an untimed recording.
std::optional<std::int64_t> utc_seconds_at(const AirClock& clock, double ticks);
// "2027-01-01T08:24:10.3Z" (with tenths) or "+83.4" seconds into an untimed recording.
std::string instant_text(const AirClock& clock, double ticks);
// "2027-01-01T08:24:10Z", when the clock is in UTC.
std::optional<std::string> utc_text(const AirClock& clock, double ticks);

// The UTC start a recording's name holds, as receivers on the web write it:
// "..._2025-10-25T08_24_10Z_...", "..._20251025T082410Z_...", and with colons or hyphens in the time.
std::optional<std::int64_t> utc_in_name(std::string_view name);
// A whole "YYYY-MM-DDTHH:MM:SSZ", as --start takes it.
std::optional<std::int64_t> utc_of_text(std::string_view text);

// What a chart's name may be made of, beside its time.
struct ChartNaming {
    int number = 1;        // in the session, from 1
    std::string station;   // the schedule's, empty when none
    std::string product;
    int lpm = 0;
    int ioc = 0;
};

// The fields a name template may hold, each as {field}.
constexpr std::string_view NAME_FIELDS[] = {"station", "product", "date", "time", "lpm", "ioc", "recording", "chart"};
// Empty when the template's every {field} is one of NAME_FIELDS and its braces pair, else what is wrong.
std::string name_template_fault(std::string_view name_template);

// The chart's file name. From the template when one is given; else
// STATION_PRODUCT_YYYYMMDD-HHMMSS.png where a schedule named the broadcast,
// NAME.png, NAME-2.png ... for a recording whose start is not known, and
// YYYYMMDD-HHMMSS.png from the chart's start in UTC otherwise.
std::string chart_name(const AirClock& clock, double start, const ChartNaming& naming,
                       std::string_view name_template = {});

// A name that every file system takes: no slash, backslash, control
// character or any of :*?"<>| (each made _), no leading dot or run of dots,
// no trailing dot or space, no device name of DOS, at most MOST_NAME_BYTES
// bytes (cut between characters), never empty.
constexpr size_t MOST_NAME_BYTES = 100;
std::string safe_file_name(std::string_view name);

// The file for the chart in the output directory on its try `attempt`: the
// name, then with ".1", ".2" ... before ".png", each for when the one before
// is taken. Empty past the last there is.
std::string chart_path_at(const DecodeOptions& options, const std::string& name, int attempt);

}  // namespace decode
