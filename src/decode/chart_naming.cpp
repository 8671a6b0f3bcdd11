#include "decode/chart_naming.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace decode {

namespace fs = std::filesystem;

AirClock air_clock(const DecodeOptions& options, SignalSource& source, Ticks origin) {
    AirClock clock{origin, std::chrono::system_clock::now()};
    const std::string& name = options.sources.front();
    if (!name.starts_with("file:")) {
        return clock;
    }
    std::error_code failed;
    const auto written = fs::last_write_time(name.substr(5), failed);
    const std::optional<Ticks> end = source.signal_end_after(origin);
    if (failed || !end) {
        return clock;
    }
    const auto length = std::chrono::duration<double>(static_cast<double>(*end - origin) / PIT_CLOCK);
    clock.wall_origin = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written) - std::chrono::duration_cast<std::chrono::system_clock::duration>(length));
    return clock;
}

namespace {

struct Utc {
    int year;
    unsigned month, day;
    long hours, minutes, seconds;
};

// Calendar arithmetic of its own, so that charts timed on several threads at once share no buffer.
Utc utc_at(const AirClock& clock, double ticks) {
    using namespace std::chrono;
    const auto offset = duration<double>((ticks - static_cast<double>(clock.origin)) / PIT_CLOCK);
    const auto when = floor<seconds>(clock.wall_origin + duration_cast<system_clock::duration>(offset));
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(when - day);
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
            static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
            static_cast<long>(time.seconds().count())};
}

}  // namespace

std::string utc_text(const AirClock& clock, double ticks) {
    const Utc t = utc_at(clock, ticks);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", t.year, t.month, t.day, t.hours, t.minutes, t.seconds);
    return text;
}

std::string utc_name(const AirClock& clock, double ticks) {
    const Utc t = utc_at(clock, ticks);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02ld%02ld%02ld", t.year, t.month, t.day, t.hours, t.minutes, t.seconds);
    return text;
}

std::string utc_time_text(const AirClock& clock, double ticks) { return utc_text(clock, ticks).substr(11); }

std::string chart_path(const DecodeOptions& options, const AirClock& clock, double start) {
    if (!options.out_file.empty()) {
        return options.out_file;
    }
    const std::string name = utc_name(clock, start) + ".png";
    return options.out_dir.empty() ? name : (fs::path(options.out_dir) / name).string();
}

}  // namespace decode
