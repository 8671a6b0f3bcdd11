#include "decode/chart_gallery.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "decode/chart_thumbnail.hpp"
#include "platform/host/png_gray_file.hpp"
#include "platform/pc/atomic_file.hpp"

namespace decode {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view OWN_SOFTWARE = "zelkora";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xef\xbf\xbd";

// The length of the UTF-8 sequence at `at`, or 0 where none begins.
size_t utf8_sequence(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                                          : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool is_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string latin1_as_utf8(std::string_view text) {
    std::string utf8;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xc0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return utf8;
}

bool is_control(std::string_view sequence) {
    const auto first = static_cast<unsigned char>(sequence[0]);
    const bool c1 = sequence.size() == 2 && first == 0xc2 && static_cast<unsigned char>(sequence[1]) < 0xa0;
    return first < 0x20 || first == 0x7f || c1;
}

std::string_view reference_for(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
    }
}

template <typename Number>
bool take_number(std::string_view& text, size_t digits, Number& value) {
    if (text.size() < digits) {
        return false;
    }
    const auto [stop, fault] = std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return fault == std::errc{} && stop == text.data();
}

bool take_char(std::string_view& text, char c) {
    if (!text.starts_with(c)) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

std::string text_of(const std::vector<std::pair<std::string, std::string>>& texts, std::string_view key) {
    const auto found = std::find_if(texts.begin(), texts.end(), [key](const auto& text) { return text.first == key; });
    return found == texts.end() ? std::string() : found->second;
}

double seconds_since_epoch(fs::file_time_type time) {
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

fs::file_time_type written_at(const fs::path& path) {
    std::error_code unknown;
    const fs::file_time_type time = fs::last_write_time(path, unknown);
    return unknown ? fs::file_time_type::min() : time;
}

bool is_chart_file(const fs::directory_entry& entry) {
    std::error_code unknown;
    const std::string name = entry.path().filename().string();
    return entry.is_regular_file(unknown) && entry.path().extension() == ".png" && !name.starts_with('.') &&
           name != CHART_IN_PROGRESS;
}

std::string utc_text(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds when{std::chrono::seconds(seconds)};
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(when - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()));
    return text;
}

// "2027-01-01" of "2027-01-01 08:24 UTC".
constexpr size_t DATE_LENGTH = 10;

std::string thumbnail_url(const GalleryChart& chart) { return std::string(THUMBNAIL_DIR) + "/" + url_of_file(chart.file); }

std::string chart_item(const GalleryChart& chart) {
    const std::string title = html_escaped(chart.title.empty() ? chart.file : chart.title);
    std::string item = "<li class=\"chart\"><a href=\"" + url_of_file(chart.file) + "\">";
    if (chart.has_thumbnail) {
        item += "<img src=\"" + thumbnail_url(chart) + "\" alt=\"" + title + "\" loading=\"lazy\">";
    }
    item += "<span class=\"title\">" + title + "</span>";
    if (chart.utc_start) {
        item += "<span class=\"when\">" + utc_text(static_cast<std::int64_t>(std::floor(*chart.utc_start))) + "</span>";
    }
    item += "</a>";
    if (!chart.summary.empty()) {
        item += "<p class=\"summary\">" + html_escaped(chart.summary) + "</p>";
    }
    return item + "</li>\n";
}

std::string chart_list(const std::vector<const GalleryChart*>& charts) {
    std::string list = "<ul class=\"charts\">\n";
    for (const GalleryChart* chart : charts) {
        list += chart_item(*chart);
    }
    return list + "</ul>\n";
}

// The newest chart of each station's product, the newest first.
std::vector<const GalleryChart*> latest_of_each_product(const std::vector<const GalleryChart*>& newest_first) {
    std::vector<const GalleryChart*> latest;
    std::set<std::pair<std::string, std::string>> seen;
    for (const GalleryChart* chart : newest_first) {
        if (!chart->product.empty() && seen.insert({chart->station, chart->product}).second) {
            latest.push_back(chart);
        }
    }
    return latest;
}

constexpr std::string_view PAGE_STYLE =
    "body{font:15px/1.4 sans-serif;margin:1em;background:#f4f4f2;color:#222}\n"
    "h1{font-size:1.4em;margin:0}\n"
    "h2{font-size:1.1em;margin:1.2em 0 .4em}\n"
    ".made{color:#666;margin:0}\n"
    ".charts{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:12px}\n"
    ".chart{background:#fff;border:1px solid #ccc;padding:6px;width:244px}\n"
    ".chart a{color:#124;text-decoration:none}\n"
    ".chart img{display:block;max-width:240px;height:auto;max-height:360px;object-fit:cover;object-position:top;"
    "border:1px solid #ddd}\n"
    ".title{display:block;font-weight:bold;margin-top:4px}\n"
    ".when{display:block;color:#333}\n"
    ".summary{font-size:12px;color:#555;margin:4px 0 0;overflow-wrap:anywhere}\n"
    ".missed{color:#a00}\n"
    ".coming img{display:block;max-width:100%;border:1px solid #ccc}\n";

}  // namespace

std::string html_escaped(std::string_view text) {
    const std::string utf8 = is_utf8(text) ? std::string(text) : latin1_as_utf8(text);
    std::string escaped;
    for (size_t at = 0; at < utf8.size();) {
        const size_t length = utf8_sequence(utf8, at);
        const std::string_view sequence = std::string_view(utf8).substr(at, length);
        if (is_control(sequence)) {
            escaped += REPLACEMENT_CHARACTER;
        } else if (const std::string_view reference = reference_for(sequence[0]); !reference.empty()) {
            escaped += reference;
        } else {
            escaped += sequence;
        }
        at += length;
    }
    return escaped;
}

std::string url_of_file(std::string_view name) {
    constexpr std::string_view HEX = "0123456789ABCDEF";
    std::string url;
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += HEX[code >> 4];
            url += HEX[code & 0xf];
        }
    }
    return url;
}

std::optional<double> utc_seconds_in(std::string_view text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    const bool read = take_number(text, 4, year) && take_char(text, '-') && take_number(text, 2, month) &&
                      take_char(text, '-') && take_number(text, 2, day) && take_char(text, 'T') &&
                      take_number(text, 2, hours) && take_char(text, ':') && take_number(text, 2, minutes) &&
                      take_char(text, ':') && take_number(text, 2, seconds);
    double fraction = 0;
    if (read && take_char(text, '.')) {
        const size_t digits = text.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string_view::npos) {
            return std::nullopt;
        }
        unsigned long value = 0;
        if (!take_number(text, std::min<size_t>(digits, 9), value)) {
            return std::nullopt;
        }
        fraction = static_cast<double>(value) / std::pow(10.0, static_cast<double>(std::min<size_t>(digits, 9)));
        text.remove_prefix(digits - std::min<size_t>(digits, 9));
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!read || text != "Z" || !date.ok() || hours > 23 || minutes > 59 || seconds > 60) {
        return std::nullopt;
    }
    const auto day_start = sys_days(date).time_since_epoch();
    return static_cast<double>(duration_cast<std::chrono::seconds>(day_start).count()) + hours * 3600.0 +
           minutes * 60.0 + seconds + fraction;
}

std::string gallery_html(const GalleryPage& page) {
    std::vector<const GalleryChart*> newest_first;
    for (const GalleryChart& chart : page.charts) {
        newest_first.push_back(&chart);
    }
    std::stable_sort(newest_first.begin(), newest_first.end(), [](const GalleryChart* a, const GalleryChart* b) {
        return a->newness != b->newness ? a->newness > b->newness : a->file > b->file;
    });
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    if (page.refresh_seconds > 0) {
        html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(page.refresh_seconds) + "\">\n";
    }
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Charts</title>\n";
    html += "<style>\n" + std::string(PAGE_STYLE) + "</style>\n</head>\n<body>\n<h1>Charts</h1>\n";
    html += "<p class=\"made\">" + std::to_string(page.charts.size()) + (page.charts.size() == 1 ? " chart" : " charts") +
            ", as of " + utc_text(page.made_utc) + "</p>\n";
    if (page.in_progress) {
        const std::string url = url_of_file(CHART_IN_PROGRESS);
        // The query gives each reload a new address, so that no cache keeps an older picture.
        html += "<section id=\"coming-in\" class=\"coming\">\n<h2>Coming in" +
                (page.coming_in.empty() ? "" : ": " + html_escaped(page.coming_in)) + "</h2>\n<a href=\"" + url + "\"><img src=\"" +
                url + "?" + std::to_string(page.made_utc) + "\" alt=\"the chart coming in\"></a>\n</section>\n";
    }
    if (const std::vector<const GalleryChart*> latest = latest_of_each_product(newest_first); !latest.empty()) {
        html += "<section id=\"latest\">\n<h2>The latest of each product</h2>\n" + chart_list(latest) + "</section>\n";
    }
    if (!page.missed.empty()) {
        html += "<section id=\"missed\">\n<h2>Missed</h2>\n<ul>\n";
        for (const MissedBroadcast& missed : page.missed) {
            html += "<li class=\"missed\">" + html_escaped(utc_text(missed.utc_seconds).substr(0, DATE_LENGTH)) + " " +
                    html_escaped(missed.broadcast) + ": no chart</li>\n";
        }
        html += "</ul>\n</section>\n";
    }
    html += "<section id=\"all\">\n<h2>Every chart, the newest first</h2>\n" +
            (newest_first.empty() ? "<p>None yet.</p>\n" : chart_list(newest_first)) + "</section>\n";
    return html + "</body>\n</html>\n";
}

std::vector<GalleryChart> charts_in(const std::string& dir) {
    std::vector<GalleryChart> charts;
    std::error_code failed;
    for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
        if (!is_chart_file(*it)) {
            continue;
        }
        const auto texts = read_png_text(it->path().string());
        if (text_of(texts, "Software") != OWN_SOFTWARE) {
            continue;
        }
        GalleryChart chart{it->path().filename().string(),
                           text_of(texts, "Title"),
                           text_of(texts, "zelkora:summary"),
                           text_of(texts, "zelkora:station"),
                           text_of(texts, "zelkora:product"),
                           text_of(texts, "zelkora:recording"),
                           utc_seconds_in(text_of(texts, "zelkora:start")),
                           utc_seconds_in(text_of(texts, "zelkora:stop")),
                           0,
                           false};
        chart.newness = chart.utc_start.value_or(seconds_since_epoch(written_at(it->path())));
        charts.push_back(std::move(chart));
    }
    return charts;
}

std::vector<MissedBroadcast> broadcasts_missed(const Schedule& schedule, const std::vector<GalleryChart>& charts,
                                               const Listening& listening) {
    std::optional<double> end;
    if (listening.until_utc) {
        end = static_cast<double>(*listening.until_utc);
    }
    for (const GalleryChart& chart : charts) {
        if (const std::optional<double> last = chart.utc_stop ? chart.utc_stop : chart.utc_start) {
            end = std::max(end.value_or(*last), *last);
        }
    }
    if (!end) {
        return {};
    }
    // The span begins where the session began, or with the earliest chart of the last day, whichever is sooner.
    std::optional<double> start;
    if (listening.since_utc) {
        start = static_cast<double>(*listening.since_utc);
    }
    std::vector<std::int64_t> chart_starts;
    for (const GalleryChart& chart : charts) {
        if (chart.utc_start && *chart.utc_start >= *end - static_cast<double>(MISSED_SHOWN_SECONDS)) {
            start = std::min(start.value_or(*chart.utc_start), *chart.utc_start);
            chart_starts.push_back(static_cast<std::int64_t>(std::floor(*chart.utc_start)));
        }
    }
    if (listening.coming_in_utc) {
        chart_starts.push_back(*listening.coming_in_utc);
    }
    if (!start) {
        return {};
    }
    const auto span_end = static_cast<std::int64_t>(std::floor(*end));
    const auto span_start = std::max(static_cast<std::int64_t>(std::floor(*start)), span_end - MISSED_SHOWN_SECONDS);
    std::vector<MissedBroadcast> missed;
    for (const ScheduledBroadcast& due : missed_broadcasts(schedule, span_start, span_end, chart_starts)) {
        missed.push_back({due.utc_seconds, broadcast_text(due.broadcast)});
    }
    return missed;
}

bool write_gallery(const std::string& dir, const Schedule* schedule, const Listening& listening, std::string& error) {
    GalleryPage page{charts_in(dir), {}, false, {}, 0, 0};
    const fs::path thumbnails = fs::path(dir) / THUMBNAIL_DIR;
    std::error_code failed;
    fs::create_directories(thumbnails, failed);
    for (GalleryChart& chart : page.charts) {
        const fs::path file = fs::path(dir) / chart.file;
        const fs::path thumbnail = thumbnails / chart.file;
        chart.has_thumbnail = !failed && written_at(thumbnail) >= written_at(file);
        GrayPicture picture;
        std::string reason;
        if (!chart.has_thumbnail && !failed && read_gray_picture(file.string(), picture, reason)) {
            const GrayPicture small = box_thumbnail(picture, thumbnail_box(picture.width, THUMBNAIL_WIDTH_MAX));
            chart.has_thumbnail = write_gray_png(thumbnail.string(), small.grays, small.width, small.height, reason);
        }
    }
    if (schedule != nullptr) {
        page.missed = broadcasts_missed(*schedule, page.charts, listening);
    }
    std::error_code absent;
    page.in_progress = listening.live && fs::exists(fs::path(dir) / CHART_IN_PROGRESS, absent);
    if (page.in_progress && listening.coming_in_utc) {
        const Broadcast* due = schedule != nullptr ? broadcast_at(*schedule, *listening.coming_in_utc) : nullptr;
        page.coming_in = (due != nullptr ? due->station + " " + due->product + ", since " : "since ") +
                         utc_text(*listening.coming_in_utc);
    }
    page.refresh_seconds = listening.live ? LIVE_REFRESH_SECONDS : 0;
    page.made_utc = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string html = gallery_html(page);
    const fs::path page_path = fs::path(dir) / GALLERY_PAGE;
    if (!write_file_atomically(page_path.string(), {reinterpret_cast<const uint8_t*>(html.data()), html.size()}, error)) {
        error = "cannot write " + page_path.string() + ": " + error;
        return false;
    }
    return true;
}

}  // namespace decode
