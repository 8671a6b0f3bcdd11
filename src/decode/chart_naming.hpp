#pragma once
// When each chart was on the air, and the file it goes to. A live source's
// charts are timed and named in UTC; a recording's are named after it and
// timed as offsets into it, since its file's dates tell nothing sure of the air.
#include <chrono>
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
};

AirClock air_clock(std::string_view source, Ticks origin);
// The clock with "now" held where it is, so that a chart's name and its line,
// made a moment apart, tell the same time.
AirClock clock_held_now(const AirClock& clock);

// The start of a chart, "2026-10-25 14:03:07.4 UTC" or "+0:01:23" into the recording.
std::string start_time_text(const AirClock& clock, double ticks);
// The end of a chart, "14:20:41" or "+0:18:57".
std::string stop_time_text(const AirClock& clock, double ticks);

// The name the session's chart `number` (1 for the first) would have: NAME.png,
// NAME-2.png for a recording, YYYYMMDD-HHMMSS.png from its start for a live source.
std::string chart_name(const AirClock& clock, double start, int number);

// The file for the chart in the output directory on its try `attempt`: the
// name, then with ".1", ".2" ... before ".png", each for when the one before
// is taken. Empty past the last there is.
std::string chart_path_at(const DecodeOptions& options, const std::string& name, int attempt);

}  // namespace decode
