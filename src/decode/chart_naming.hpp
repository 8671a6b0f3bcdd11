#pragma once
// When each chart was on the air, and the file it goes to.
#include <chrono>
#include <string>

#include "decode/decode_options.hpp"
#include "platform/host/host.hpp"
#include "platform/signal/signal_source.hpp"

namespace decode {

// The wall-clock time of one instant of the signal; the others follow from it.
struct AirClock {
    Ticks origin = 0;
    std::chrono::system_clock::time_point wall_origin;  // when the signal at origin was on the air
};

// A recording began its length before the file was last written; a live
// source or the demo begins now.
AirClock air_clock(const DecodeOptions& options, SignalSource& source, Ticks origin);

// The instant in UTC as "YYYY-MM-DD HH:MM:SS", or as "YYYYMMDD-HHMMSS" for a file name.
std::string utc_text(const AirClock& clock, double ticks);
std::string utc_name(const AirClock& clock, double ticks);
// "HH:MM:SS" of the same instant.
std::string utc_time_text(const AirClock& clock, double ticks);

// The file for a chart that started at `start`.
std::string chart_path(const DecodeOptions& options, const AirClock& clock, double start);

}  // namespace decode
