#include "decode/broadcast_schedule.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "core/fax_standard.hpp"

namespace decode {
namespace {

constexpr std::int64_t SECONDS_PER_DAY = 24 * 60 * 60;
constexpr int IOCS[] = {288, 576};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t begin = line.find_first_not_of(" \t\r\f\v", at);
        if (begin == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(line.find_first_of(" \t\r\f\v", begin), line.size());
        const std::string_view word = line.substr(begin, end - begin);
        if (word.starts_with('#')) {
            break;
        }
        words.push_back(word);
        at = end;
    }
    return words;
}

std::optional<int> number_of(std::string_view digits) {
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::optional<int> minute_of_day_of(std::string_view word) {
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos || word.size() - colon - 1 != 2 || colon < 1 || colon > 2) {
        return std::nullopt;
    }
    const std::optional<int> hours = number_of(word.substr(0, colon));
    const std::optional<int> minutes = number_of(word.substr(colon + 1));
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return *hours * 60 + *minutes;
}

bool looks_like_speed(std::string_view word) {
    const size_t slash = word.find('/');
    return slash != std::string_view::npos &&
           std::all_of(word.begin(), word.end(), [](char c) { return c == '/' || (c >= '0' && c <= '9'); });
}

std::optional<std::string> read_speed(std::string_view word, Broadcast& broadcast) {
    const size_t slash = word.find('/');
    const std::optional<int> lpm = number_of(word.substr(0, slash));
    const std::optional<int> ioc = number_of(word.substr(slash + 1));
    if (!lpm || !ioc) {
        return "the speed and IOC are written LPM/IOC, as 120/576, not \"" + std::string(word) + "\"";
    }
    if (!is_fax_speed(static_cast<uint16_t>(*lpm))) {
        return "no station sends at " + std::to_string(*lpm) + " lines a minute (60, 90, 120, 180 or 240)";
    }
    if (std::find(std::begin(IOCS), std::end(IOCS), *ioc) == std::end(IOCS)) {
        return "the IOC is 288 or 576, not " + std::to_string(*ioc);
    }
    broadcast.lpm = *lpm;
    broadcast.ioc = *ioc;
    return std::nullopt;
}

std::string joined(std::span<const std::string_view> words) {
    std::string text;
    for (const std::string_view word : words) {
        text += (text.empty() ? "" : " ") + std::string(word);
    }
    return text;
}

// The broadcast's line, or what is wrong with it.
std::variant<Broadcast, std::string> read_broadcast(std::span<const std::string_view> words) {
    Broadcast broadcast{0, {}, 0, 0, {}};
    const std::optional<int> minute = minute_of_day_of(words[0]);
    if (!minute) {
        return "a broadcast begins with its UTC time as HH:MM, not \"" + std::string(words[0]) + "\"";
    }
    broadcast.minute_of_day = *minute;
    if (words.size() < 2) {
        return std::string("the time wants a station and a product after it");
    }
    broadcast.station = words[1];
    size_t product_from = 2;
    if (words.size() > 2 && looks_like_speed(words[2])) {
        if (std::optional<std::string> wrong = read_speed(words[2], broadcast)) {
            return *wrong;
        }
        product_from = 3;
    }
    if (words.size() <= product_from) {
        return "no product after \"" + joined(words) + "\"";
    }
    broadcast.product = joined(words.subspan(product_from));
    return broadcast;
}

struct Due {
    size_t index;
    std::int64_t utc_seconds;
    auto operator<=>(const Due&) const = default;
};

// The broadcast's time nearest to `utc_seconds`, on the day before, that day or the next.
std::int64_t nearest_due(const Broadcast& broadcast, std::int64_t utc_seconds) {
    const std::int64_t day_start = floor_div(utc_seconds, SECONDS_PER_DAY) * SECONDS_PER_DAY;
    const std::int64_t that_day = day_start + std::int64_t{broadcast.minute_of_day} * 60;
    std::int64_t best = that_day;
    for (const std::int64_t due : {that_day - SECONDS_PER_DAY, that_day + SECONDS_PER_DAY}) {
        if (std::llabs(due - utc_seconds) < std::llabs(best - utc_seconds)) {
            best = due;
        }
    }
    return best;
}

std::optional<Due> due_at(const Schedule& schedule, std::int64_t utc_seconds) {
    std::optional<Due> nearest;
    for (size_t i = 0; i < schedule.broadcasts.size(); ++i) {
        const std::int64_t due = nearest_due(schedule.broadcasts[i], utc_seconds);
        const std::int64_t away = std::llabs(due - utc_seconds);
        if (away <= BROADCAST_REACH_SECONDS && (!nearest || away < std::llabs(nearest->utc_seconds - utc_seconds))) {
            nearest = Due{i, due};
        }
    }
    return nearest;
}

}  // namespace

std::variant<Schedule, ScheduleError> parse_schedule(std::string_view text) {
    Schedule schedule;
    int line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t end = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> words = words_of(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (words.empty()) {
            continue;
        }
        std::variant<Broadcast, std::string> read = read_broadcast(words);
        if (std::string* wrong = std::get_if<std::string>(&read)) {
            return ScheduleError{line_number, std::move(*wrong)};
        }
        schedule.broadcasts.push_back(std::move(std::get<Broadcast>(read)));
    }
    return schedule;
}

std::string schedule_error_text(const ScheduleError& error) {
    return "line " + std::to_string(error.line_number) + ": " + error.message;
}

const Broadcast* broadcast_at(const Schedule& schedule, std::int64_t utc_seconds) {
    const std::optional<Due> due = due_at(schedule, utc_seconds);
    return due ? &schedule.broadcasts[due->index] : nullptr;
}

std::vector<ScheduledBroadcast> missed_broadcasts(const Schedule& schedule, std::int64_t span_start,
                                                  std::int64_t span_end, std::span<const std::int64_t> chart_starts) {
    std::set<Due> taken;
    for (const std::int64_t start : chart_starts) {
        if (const std::optional<Due> due = due_at(schedule, start)) {
            taken.insert(*due);
        }
    }
    std::vector<Due> missed;
    for (std::int64_t day = floor_div(span_start, SECONDS_PER_DAY); day <= floor_div(span_end, SECONDS_PER_DAY);
         ++day) {
        for (size_t i = 0; i < schedule.broadcasts.size(); ++i) {
            const Due due{i, day * SECONDS_PER_DAY + std::int64_t{schedule.broadcasts[i].minute_of_day} * 60};
            if (due.utc_seconds >= span_start && due.utc_seconds + BROADCAST_REACH_SECONDS <= span_end &&
                !taken.contains(due)) {
                missed.push_back(due);
            }
        }
    }
    std::sort(missed.begin(), missed.end(),
              [](const Due& a, const Due& b) { return std::pair(a.utc_seconds, a.index) < std::pair(b.utc_seconds, b.index); });
    std::vector<ScheduledBroadcast> scheduled;
    for (const Due& due : missed) {
        scheduled.push_back({schedule.broadcasts[due.index], due.utc_seconds});
    }
    return scheduled;
}

std::string broadcast_text(const Broadcast& broadcast) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", broadcast.minute_of_day / 60 % 24, broadcast.minute_of_day % 60);
    return std::string(time) + " " + broadcast.station + " " + broadcast.product;
}

}  // namespace decode
