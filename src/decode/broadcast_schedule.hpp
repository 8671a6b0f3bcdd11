#pragma once
// A station's schedule: at which UTC time of day it sends which chart, at
// what speed and IOC. One broadcast a line, `HH:MM STATION [LPM/IOC] PRODUCT`;
// a word that begins with `#` starts a comment.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace decode {

struct Broadcast {
    int minute_of_day;    // UTC
    std::string station;  // one word
    int lpm;              // 0 when the line gives none
    int ioc;              // 0 when the line gives none
    std::string product;
};

struct Schedule {
    std::vector<Broadcast> broadcasts;  // in the order of the file
};

struct ScheduleError {
    int line_number;  // 1-based
    std::string message;
};

// A broadcast on one day: when it was due, in seconds since the epoch.
struct ScheduledBroadcast {
    Broadcast broadcast;
    std::int64_t utc_seconds;
};

// How far from its scheduled time a chart may start and still be that broadcast.
constexpr std::int64_t BROADCAST_REACH_SECONDS = 10 * 60;

std::variant<Schedule, ScheduleError> parse_schedule(std::string_view text);

// "line 7: ..." for the error.
std::string schedule_error_text(const ScheduleError& error);

// The broadcast nearest to a UTC time (seconds since the epoch) within
// BROADCAST_REACH_SECONDS, on whichever day, or nullptr.
const Broadcast* broadcast_at(const Schedule& schedule, std::int64_t utc_seconds);

// The broadcasts due in [span_start, span_end] whose reach has passed by
// span_end and that no chart (by its UTC start) was taken for, in time order.
std::vector<ScheduledBroadcast> missed_broadcasts(const Schedule& schedule, std::int64_t span_start,
                                                  std::int64_t span_end, std::span<const std::int64_t> chart_starts);

// "08:24 GYA Surface analysis", as a missed broadcast is told.
std::string broadcast_text(const Broadcast& broadcast);

}  // namespace decode
