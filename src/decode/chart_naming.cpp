#include "decode/chart_naming.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace decode {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Past this many charts of one name something is wrong with the directory, not the names.
constexpr int MOST_SUFFIXES = 9999;

struct Utc {
    int year;
    unsigned month, day;
    long hours, minutes, seconds;
    long tenths;
};

bool is_standard_input(std::string_view source) { return source == "file:-" || source.starts_with("stdin"); }

// Calendar arithmetic of its own, so that no buffer of the C library is shared.
Utc utc_at(const AirClock& clock, double ticks) {
    using namespace std::chrono;
    const auto offset = duration<double>((ticks + clock.air_lag_ticks - static_cast<double>(clock.origin)) / PIT_CLOCK);
    auto instant = clock.wall_origin + duration_cast<system_clock::duration>(offset);
    if (clock.never_ahead) {
        instant = std::min(instant, clock.now.value_or(system_clock::now()));
    }
    const auto when = floor<seconds>(instant);
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(when - day);
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
            static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
            static_cast<long>(time.seconds().count()),
            static_cast<long>(floor<duration<long, std::deci>>(instant - when).count())};
}

std::string offset_text(const AirClock& clock, double ticks) {
    const auto seconds = std::max(0L, std::lround((ticks - static_cast<double>(clock.origin)) / PIT_CLOCK));
    char text[32];
    std::snprintf(text, sizeof text, "+%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string with_suffix(const std::string& name, int suffix) {
    const fs::path path(name);
    return path.stem().string() + "." + std::to_string(suffix) + path.extension().string();
}

std::string in_output_dir(const DecodeOptions& options, const std::string& name) {
    return options.out_dir.empty() ? name : (fs::path(options.out_dir) / name).string();
}

}  // namespace

AirClock air_clock(std::string_view source, Ticks origin) {
    AirClock clock{origin, system_clock::now(), std::nullopt, is_standard_input(source), std::nullopt};
    if (const std::optional<std::string> path = recording_path(source)) {
        clock.recording = fs::path(*path).stem().string();
    }
    return clock;
}

AirClock clock_held_now(const AirClock& clock) {
    AirClock held = clock;
    held.now = system_clock::now();
    return held;
}

std::string start_time_text(const AirClock& clock, double ticks) {
    if (clock.recording) {
        return offset_text(clock, ticks);
    }
    const Utc t = utc_at(clock, ticks);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld.%ld UTC", t.year, t.month, t.day, t.hours,
                  t.minutes, t.seconds, t.tenths);
    return text;
}

std::string stop_time_text(const AirClock& clock, double ticks) {
    if (clock.recording) {
        return offset_text(clock, ticks);
    }
    const Utc t = utc_at(clock, ticks);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", t.hours, t.minutes, t.seconds);
    return text;
}

std::string chart_name(const AirClock& clock, double start, int number) {
    if (clock.recording) {
        return *clock.recording + (number > 1 ? "-" + std::to_string(number) : "") + ".png";
    }
    const Utc t = utc_at(clock, start);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02ld%02ld%02ld.png", t.year, t.month, t.day, t.hours, t.minutes,
                  t.seconds);
    return text;
}

std::string chart_path_at(const DecodeOptions& options, const std::string& name, int attempt) {
    if (attempt > MOST_SUFFIXES) {
        return {};
    }
    return in_output_dir(options, attempt == 0 ? name : with_suffix(name, attempt));
}

}  // namespace decode
