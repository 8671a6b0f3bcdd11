#include "decode/chart_naming.hpp"

#include <algorithm>
#include <cctype>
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
    // Rounded to the nearest second and held at zero before the origin: 3725.6 s becomes 3726 and
    // reads +1:02:06.
    const auto seconds = std::max(0L, std::lround((ticks - static_cast<double>(clock.origin)) / PIT_CLOCK));
    char text[32];
    std::snprintf(text, sizeof text, "+%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string with_suffix(const std::string& name, int suffix) {
    const fs::path path(name);
    // Only the last part of the name is kept: chart.png with suffix 2 becomes chart.2.png.
    return path.stem().string() + "." + std::to_string(suffix) + path.extension().string();
}

std::string in_output_dir(const DecodeOptions& options, const std::string& name) {
    return options.out_dir.empty() ? name : (fs::path(options.out_dir) / name).string();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `count` digits at `at` as a number, moving past them.
std::optional<int> digits_at(std::string_view text, size_t& at, size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!is_digit(text[at + i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[at + i] - '0');
    }
    at += count;
    return value;
}

// `separator` at `at` (nothing to match when it is '\0'), moving past it.
bool separator_at(std::string_view text, size_t& at, char separator) {
    if (separator == '\0') {
        return true;
    }
    if (at < text.size() && text[at] == separator) {
        ++at;
        return true;
    }
    return false;
}

// A UTC date and time beginning at `at`, "2025-10-25T08_24_10Z" or "20251025T082410Z"; `at` moves past it.
std::optional<std::int64_t> utc_at_text(std::string_view text, size_t& at) {
    using namespace std::chrono;
    const bool extended = at + 4 < text.size() && text[at + 4] == '-';
    const std::optional<int> year_number = digits_at(text, at, 4);
    if (!year_number || !separator_at(text, at, extended ? '-' : '\0')) {
        return std::nullopt;
    }
    const std::optional<int> month_number = digits_at(text, at, 2);
    if (!month_number || !separator_at(text, at, extended ? '-' : '\0')) {
        return std::nullopt;
    }
    const std::optional<int> day_number = digits_at(text, at, 2);
    if (!day_number || !separator_at(text, at, 'T')) {
        return std::nullopt;
    }
    const std::optional<int> hours = digits_at(text, at, 2);
    const char time_separator = at < text.size() && !is_digit(text[at]) ? text[at] : '\0';
    if (!hours || (time_separator != '\0' && time_separator != '_' && time_separator != ':' && time_separator != '-') ||
        !separator_at(text, at, time_separator)) {
        return std::nullopt;
    }
    const std::optional<int> minutes = digits_at(text, at, 2);
    if (!minutes || !separator_at(text, at, time_separator)) {
        return std::nullopt;
    }
    const std::optional<int> seconds_number = digits_at(text, at, 2);
    if (!seconds_number || !separator_at(text, at, 'Z')) {
        return std::nullopt;
    }
    const year_month_day date{year{*year_number}, month{static_cast<unsigned>(*month_number)},
                              day{static_cast<unsigned>(*day_number)}};
    if (!date.ok() || *hours > 23 || *minutes > 59 || *seconds_number > 59) {
        return std::nullopt;
    }
    return sys_days(date).time_since_epoch().count() * std::int64_t{86400} + *hours * 3600 + *minutes * 60 +
           *seconds_number;
}

std::string two_digits(long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", value);
    return text;
}

std::string date_field(const Utc& t) { return std::to_string(t.year) + two_digits(t.month) + two_digits(t.day); }
std::string time_field(const Utc& t) { return two_digits(t.hours) + two_digits(t.minutes) + two_digits(t.seconds); }

// "+0h01m23s" into an untimed recording.
std::string offset_field(const AirClock& clock, double ticks) {
    const auto seconds = std::max(0L, std::lround((ticks - static_cast<double>(clock.origin)) / PIT_CLOCK));
    return "+" + std::to_string(seconds / 3600) + "h" + two_digits(seconds / 60 % 60) + "m" + two_digits(seconds % 60) +
           "s";
}

// A field's value in a name: its white space as underscores.
std::string in_name(std::string_view value) {
    std::string shown;
    for (const char c : value) {
        shown += std::isspace(static_cast<unsigned char>(c)) ? '_' : c;
    }
    return shown;
}

std::string field_value(std::string_view field, const AirClock& clock, double start, const ChartNaming& naming) {
    const bool timed = clock.in_utc;
    if (field == "station") {
        return in_name(naming.station);
    }
    if (field == "product") {
        return in_name(naming.product);
    }
    if (field == "date") {
        return timed ? date_field(utc_at(clock, start)) : "";
    }
    if (field == "time") {
        return timed ? time_field(utc_at(clock, start)) : offset_field(clock, start);
    }
    if (field == "lpm") {
        return std::to_string(naming.lpm);
    }
    if (field == "ioc") {
        return std::to_string(naming.ioc);
    }
    if (field == "recording") {
        return in_name(clock.recording.value_or(""));
    }
    return std::to_string(naming.number);
}

std::string expanded(std::string_view name_template, const AirClock& clock, double start, const ChartNaming& naming) {
    std::string name;
    while (!name_template.empty()) {
        const size_t open = name_template.find('{');
        name += name_template.substr(0, open);
        if (open == std::string_view::npos) {
            break;
        }
        const size_t close = name_template.find('}', open);
        if (close == std::string_view::npos) {
            name += name_template.substr(open);  // name_template_fault tells of it; the name keeps it as it stands
            break;
        }
        name += field_value(name_template.substr(open + 1, close - open - 1), clock, start, naming);
        name_template.remove_prefix(close + 1);
    }
    return name;
}

constexpr std::string_view DEFAULT_SCHEDULED_NAME = "{station}_{product}_{date}-{time}";
constexpr std::string_view PNG_EXTENSION = ".png";
constexpr std::string_view UNSAFE_IN_NAMES = "/\\:*?\"<>|";
constexpr std::string_view DOS_DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                            "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                            "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// At most `bytes` bytes of the name, never a part of a UTF-8 character.
std::string cut_to(std::string name, size_t bytes) {
    if (name.size() <= bytes) {
        return name;
    }
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    name.resize(end);
    return name;
}

void trim_end(std::string& name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
}

bool is_dos_device(std::string_view name) {
    const std::string_view base = name.substr(0, name.find('.'));
    return std::any_of(std::begin(DOS_DEVICES), std::end(DOS_DEVICES), [&](std::string_view device) {
        return base.size() == device.size() &&
               std::equal(base.begin(), base.end(), device.begin(),
                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    });
}

bool ends_with_png(std::string_view name) {
    return name.size() >= PNG_EXTENSION.size() &&
           std::equal(name.end() - static_cast<long>(PNG_EXTENSION.size()), name.end(), PNG_EXTENSION.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

AirClock air_clock(std::string_view source, Ticks origin, std::optional<std::int64_t> start_utc_seconds) {
    AirClock clock{origin, system_clock::now(), std::nullopt, is_standard_input(source), std::nullopt};
    if (const std::optional<std::string> path = recording_path(source)) {
        clock.recording = fs::path(*path).stem().string();
        if (!start_utc_seconds) {
            start_utc_seconds = utc_in_name(fs::path(*path).filename().string());
        }
        clock.in_utc = start_utc_seconds.has_value();
    }
    if (start_utc_seconds) {
        // The signal's own instants time it from the start given, however fast it is read.
        clock.wall_origin = system_clock::time_point(std::chrono::seconds(*start_utc_seconds));
        clock.never_ahead = false;
    }
    return clock;
}

AirClock clock_held_now(const AirClock& clock) {
    AirClock held = clock;
    held.now = system_clock::now();
    return held;
}

std::string start_time_text(const AirClock& clock, double ticks) {
    if (!clock.in_utc) {
        return offset_text(clock, ticks);
    }
    const Utc t = utc_at(clock, ticks);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld.%ld UTC", t.year, t.month, t.day, t.hours,
                  t.minutes, t.seconds, t.tenths);
    return text;
}

std::string stop_time_text(const AirClock& clock, double ticks) {
    if (!clock.in_utc) {
        return offset_text(clock, ticks);
    }
    const Utc t = utc_at(clock, ticks);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", t.hours, t.minutes, t.seconds);
    return text;
}

std::optional<std::int64_t> utc_seconds_at(const AirClock& clock, double ticks) {
    if (!clock.in_utc) {
        return std::nullopt;
    }
    const Utc t = utc_at(clock, ticks);
    using namespace std::chrono;
    const sys_days date = year{t.year} / month{t.month} / day{t.day};
    return date.time_since_epoch().count() * std::int64_t{86400} + t.hours * 3600 + t.minutes * 60 + t.seconds;
}

std::string instant_text(const AirClock& clock, double ticks) {
    if (!clock.in_utc) {
        char text[32];
        std::snprintf(text, sizeof text, "+%.1f", std::max(0.0, (ticks - static_cast<double>(clock.origin)) / PIT_CLOCK));
        return text;
    }
    const Utc t = utc_at(clock, ticks);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%ldZ", t.year, t.month, t.day, t.hours, t.minutes,
                  t.seconds, t.tenths);
    return text;
}

std::optional<std::string> utc_text(const AirClock& clock, double ticks) {
    if (!clock.in_utc) {
        return std::nullopt;
    }
    const Utc t = utc_at(clock, ticks);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", t.year, t.month, t.day, t.hours, t.minutes,
                  t.seconds);
    return text;
}

std::optional<std::int64_t> utc_in_name(std::string_view name) {
    for (size_t at = 0; at < name.size(); ++at) {
        if (!is_digit(name[at]) || (at > 0 && is_digit(name[at - 1]))) {
            continue;
        }
        size_t end = at;
        if (const std::optional<std::int64_t> utc = utc_at_text(name, end); utc && (end == name.size() || !is_digit(name[end]))) {
            return utc;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> utc_of_text(std::string_view text) {
    size_t end = 0;
    const std::optional<std::int64_t> utc = utc_at_text(text, end);
    return utc && end == text.size() ? utc : std::nullopt;
}

std::string name_template_fault(std::string_view name_template) {
    for (size_t at = 0; at < name_template.size(); ++at) {
        if (name_template[at] == '}') {
            return "a } without its {";
        }
        if (name_template[at] != '{') {
            continue;
        }
        const size_t close = name_template.find('}', at);
        if (close == std::string_view::npos) {
            return "a { without its }";
        }
        const std::string_view field = name_template.substr(at + 1, close - at - 1);
        if (std::find(std::begin(NAME_FIELDS), std::end(NAME_FIELDS), field) == std::end(NAME_FIELDS)) {
            std::string known;
            for (const std::string_view name : NAME_FIELDS) {
                known += (known.empty() ? "{" : ", {") + std::string(name) + "}";
            }
            return "no field {" + std::string(field) + "}: the fields are " + known;
        }
        at = close;
    }
    return {};
}

std::string safe_file_name(std::string_view name) {
    std::string safe;
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        const bool unsafe = code < 0x20 || code == 0x7f || UNSAFE_IN_NAMES.find(c) != std::string_view::npos;
        if (c == '.' && (safe.empty() || safe.back() == '.')) {
            continue;  // no hidden file, and no ".." anywhere
        }
        safe += unsafe ? '_' : c;
    }
    safe.erase(0, safe.find_first_not_of(' '));
    safe = cut_to(std::move(safe), MOST_NAME_BYTES);
    trim_end(safe);
    if (is_dos_device(safe)) {
        safe = cut_to("_" + safe, MOST_NAME_BYTES);
    }
    return safe.empty() ? "chart" : safe;
}

std::string chart_name(const AirClock& clock, double start, const ChartNaming& naming, std::string_view name_template) {
    if (name_template.empty() && !naming.station.empty() && clock.in_utc) {
        name_template = DEFAULT_SCHEDULED_NAME;
    }
    if (!name_template.empty()) {
        std::string name = expanded(name_template, clock, start, naming);
        if (ends_with_png(name)) {
            name.resize(name.size() - PNG_EXTENSION.size());
        }
        return safe_file_name(name) + std::string(PNG_EXTENSION);
    }
    if (clock.recording && !clock.in_utc) {
        const std::string suffix = naming.number > 1 ? "-" + std::to_string(naming.number) : "";
        std::string stem = cut_to(safe_file_name(*clock.recording), MOST_NAME_BYTES - suffix.size());
        trim_end(stem);
        return stem + suffix + std::string(PNG_EXTENSION);
    }
    const Utc t = utc_at(clock, start);
    return date_field(t) + "-" + time_field(t) + std::string(PNG_EXTENSION);
}

std::string chart_path_at(const DecodeOptions& options, const std::string& name, int attempt) {
    if (attempt > MOST_SUFFIXES) {
        return {};
    }
    return in_output_dir(options, attempt == 0 ? name : with_suffix(name, attempt));
}

}  // namespace decode
