#include "decode/decode_command.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fax_standard.hpp"
#include "core/state.hpp"
#include "core/wide_line.hpp"
#include "decode/chart_finder.hpp"
#include "decode/chart_image.hpp"
#include "decode/chart_timing.hpp"
#include "decode/edge_log.hpp"
#include "decode/gray_edges.hpp"
#include "files/config_file.hpp"
#include "platform/host/command_line.hpp"
#include "platform/pc/dos_drive.hpp"
#include "platform/host/png_gray_file.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/unpaced_reading.hpp"

namespace decode {

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_DECODED = 0;
constexpr int EXIT_NO_CHART = 1;
constexpr int EXIT_USAGE = 2;

// Signal read at a time from a recording or the demo.
constexpr double READ_SECONDS = 10.0;
constexpr uint16_t DEFAULT_LPM = 120;

struct DecodeOptions {
    std::string source;
    uint16_t lpm = DEFAULT_LPM;
    std::optional<ToneEdges> edges;       // nullopt: auto
    std::optional<int16_t> adjust;        // nullopt: auto
    std::string out_file;
    std::string out_dir;
    int width = WIDE_LINE_PIXELS;
    bool keep_going = false;
    std::optional<double> duration_seconds;
    std::string drive_dir;
    bool help = false;
};

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc() && end == text.data() + text.size();
}

// "file:PATH", "demo...", "audio...", "serial..." as they stand; anything else is a path.
std::string source_text(const std::string& argument) {
    const std::string_view kind = std::string_view(argument).substr(0, argument.find(':'));
    const bool named = kind == "file" || kind == "demo" || kind == "audio" || kind == "serial";
    return named ? argument : "file:" + argument;
}

std::string parse_edges(std::string_view text, DecodeOptions& options) {
    if (text == "auto") {
        options.edges.reset();
        return {};
    }
    const size_t comma = text.find(',');
    double black = 0;
    double white = 0;
    if (comma == std::string_view::npos || !parse_number(text.substr(0, comma), black) ||
        !parse_number(text.substr(comma + 1), white) || !(black >= 500 && white <= 4000 && white - black >= 100)) {
        return "--edges needs BLACK_HZ,WHITE_HZ (black below white, at least 100 Hz apart) or auto, not '" +
               std::string(text) + "'";
    }
    options.edges = ToneEdges{black, white};
    return {};
}

// Empty when the option (with its value, taken from argv when needed) is right.
std::string parse_option(std::string_view name, int& i, int argc, char** argv, DecodeOptions& options) {
    if (name == "--help" || name == "-h") {
        options.help = true;
        return {};
    }
    if (name == "--keep-going") {
        options.keep_going = true;
        return {};
    }
    constexpr std::string_view VALUED[] = {"--lpm", "--edges", "--adjust", "-o", "--out-dir", "--width", "--duration", "--drive"};
    if (std::find(std::begin(VALUED), std::end(VALUED), name) == std::end(VALUED)) {
        return "unknown option " + std::string(name);
    }
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        return std::string(name) + " needs a value";
    }
    const std::string value = argv[++i];
    if (name == "--lpm") {
        unsigned speed = 0;
        if (!parse_number(value, speed) || speed > UINT16_MAX || !is_fax_speed(static_cast<uint16_t>(speed))) {
            return "--lpm must be 60, 90, 120, 180 or 240, not '" + value + "'";
        }
        options.lpm = static_cast<uint16_t>(speed);
    } else if (name == "--edges") {
        return parse_edges(value, options);
    } else if (name == "--adjust") {
        int16_t adjust = 0;
        if (value == "auto") {
            options.adjust.reset();
        } else if (parse_number(value, adjust)) {
            options.adjust = adjust;
        } else {
            return "--adjust needs a whole number from -32768 to 32767 or auto, not '" + value + "'";
        }
    } else if (name == "-o") {
        options.out_file = value;
    } else if (name == "--out-dir") {
        options.out_dir = value;
    } else if (name == "--width") {
        if (value != "640" && value != "1280") {
            return "--width must be 640 or 1280, not '" + value + "'";
        }
        options.width = value == "640" ? CHART_COLUMNS : WIDE_LINE_PIXELS;
    } else if (name == "--duration") {
        double seconds = 0;
        if (!parse_number(value, seconds) || !(seconds > 0) || !std::isfinite(seconds)) {
            return "--duration needs a number of seconds above 0, not '" + value + "'";
        }
        options.duration_seconds = seconds;
    } else {
        options.drive_dir = value;
    }
    return {};
}

std::string parse_decode_line(int argc, char** argv, DecodeOptions& options) {
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("-") && arg.size() > 1) {
            std::string fault = parse_option(arg, i, argc, argv, options);
            if (!fault.empty() || options.help) {
                return fault;
            }
        } else if (options.source.empty()) {
            options.source = source_text(std::string(arg));
        } else {
            return "one SOURCE only, not also '" + std::string(arg) + "'";
        }
    }
    if (options.source.empty()) {
        return "no SOURCE given";
    }
    if (!options.out_file.empty() && !options.out_dir.empty()) {
        return "-o and --out-dir cannot go together";
    }
    if (!options.out_file.empty() && options.keep_going) {
        return "-o names one chart; --keep-going writes several: give --out-dir";
    }
    return {};
}

// The output's directory must exist before hours of listening are spent on it.
std::string output_fault(const DecodeOptions& options) {
    std::error_code ignored;
    if (!options.out_dir.empty() && !fs::is_directory(options.out_dir, ignored)) {
        return "cannot write to " + options.out_dir + ": no such directory";
    }
    if (!options.out_file.empty()) {
        const fs::path parent = fs::path(options.out_file).parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ignored)) {
            return "cannot write " + options.out_file + ": no such directory";
        }
        if (fs::exists(options.out_file, ignored) && !fs::is_regular_file(options.out_file, ignored)) {
            return "cannot write " + options.out_file + ": it is not a plain file";
        }
    }
    const std::string directory = options.out_dir.empty() ? "." : options.out_dir;
    const std::string probe = options.out_file.empty() ? (fs::path(directory) / "chart.png").string() : options.out_file;
    std::string reason;
    if (!can_write_file(probe, reason)) {
        return options.out_file.empty() ? "cannot write to " + directory + ": " + reason
                                        : "cannot write " + options.out_file + ": " + reason;
    }
    return {};
}

// The gray table of zelkora.cfg when there is one, else the default.
std::string load_gray_table(const DecodeOptions& options) {
    init_gray_palette();
    std::string error;
    if (!options.drive_dir.empty() && !set_dos_drive(options.drive_dir, error)) {
        return error;
    }
    read_config();
    return {};
}

struct Session {
    DecodeOptions options;
    std::unique_ptr<SignalSource> source;
    Ticks origin = 0;
    Ticks reach = 0;  // the edges are in up to here
    std::chrono::system_clock::time_point wall_origin;  // when the signal at origin was on the air
    EdgeLog log;
    ChartFinder finder;
    int charts = 0;
    bool failed = false;
};

// A recording began its length before the file was last written; a live
// source or the demo begins now.
std::chrono::system_clock::time_point wall_clock_origin(const DecodeOptions& options, SignalSource& source,
                                                        Ticks origin) {
    const auto now = std::chrono::system_clock::now();
    if (!options.source.starts_with("file:")) {
        return now;
    }
    std::error_code failed;
    const auto written = fs::last_write_time(options.source.substr(5), failed);
    const std::optional<Ticks> end = source.signal_end_after(origin);
    if (failed || !end) {
        return now;
    }
    const auto length = std::chrono::duration<double>(static_cast<double>(*end - origin) / PIT_CLOCK);
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written) - std::chrono::duration_cast<std::chrono::system_clock::duration>(length));
}

std::tm utc_at(const Session& s, double ticks) {
    const auto offset = std::chrono::duration<double>((ticks - static_cast<double>(s.origin)) / PIT_CLOCK);
    const auto when = s.wall_origin + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    return *std::gmtime(&seconds);
}

std::string formatted(const std::tm& time, const char* format) {
    char text[64];
    std::strftime(text, sizeof text, format, &time);
    return text;
}

std::string chart_path(const Session& s, const ChartFound& chart) {
    if (!s.options.out_file.empty()) {
        return s.options.out_file;
    }
    const std::string name = formatted(utc_at(s, chart.start), "%Y%m%d-%H%M%S") + ".png";
    return s.options.out_dir.empty() ? name : (fs::path(s.options.out_dir) / name).string();
}

const char* start_text(StretchKind tone) {
    switch (tone) {
    case StretchKind::start_tone_576: return "start tone 300 Hz, IOC 576";
    case StretchKind::start_tone_288: return "start tone 675 Hz, IOC 288";
    default: return "phasing, no start tone";
    }
}

const char* slant_text(SlantSource slant) {
    switch (slant) {
    case SlantSource::phasing: return "from the phasing and the picture";
    case SlantSource::picture: return "from the picture";
    case SlantSource::given: return "as given";
    }
    return "";
}

void report_chart(const Session& s, const ChartFound& chart, const ChartLines& lines, const ToneEdges& edges,
                  const std::string& path) {
    std::fprintf(stderr,
                 "chart %d: start %s UTC (%s), stop %s (%s), %d lines, edges %.0f,%.0f Hz, image_adjust %d (%s), "
                 "file %s\n",
                 s.charts, formatted(utc_at(s, chart.start), "%Y-%m-%d %H:%M:%S").c_str(), start_text(chart.start_tone),
                 formatted(utc_at(s, chart.end), "%H:%M:%S").c_str(), chart.stop_tone ? "stop tone" : "end of signal",
                 lines.timing.lines, edges.black_hz, edges.white_hz, lines.image_adjust, slant_text(lines.slant),
                 path.c_str());
}

void write_chart(Session& s, const ChartFound& chart) {
    const ChartLines lines = time_chart(s.log, chart, s.options.lpm, s.options.adjust);
    const double phasing_from = chart.pulse_centres.empty() ? chart.picture_from : chart.pulse_centres.front();
    const std::optional<ToneEdges> edges =
        s.options.edges ? s.options.edges
                        : find_tone_edges(s.log, static_cast<Ticks>(phasing_from), static_cast<Ticks>(chart.end));
    if (!edges || lines.timing.lines <= 0) {
        return;  // no black and white to tell apart: not a chart
    }
    const std::vector<uint8_t> levels = receive_chart(s.log, lines.timing, mapping_for_tones(*edges));
    const std::vector<uint8_t> grays = chart_grays(levels, s.options.width);
    ++s.charts;
    const std::string path = chart_path(s, chart);
    std::string error;
    if (!write_gray_png(path, grays, s.options.width, lines.timing.lines, error)) {
        std::fprintf(stderr, "zelkora decode: %s\n", error.c_str());
        s.failed = true;
        return;
    }
    report_chart(s, chart, lines, *edges, path);
}

bool wants_more(const Session& s) { return !s.failed && (s.options.keep_going || s.charts == 0); }

// Reads the source to `end` (or for ever), writing each chart as it ends.
void decode_until(Session& s, std::optional<Ticks> end) {
    const auto chunk = static_cast<Ticks>(READ_SECONDS * PIT_CLOCK);
    std::vector<Ticks> edges;
    while (wants_more(s) && (!end || s.reach < *end) && !reading_interrupted()) {
        const Ticks target = end ? std::min(*end, s.reach + chunk) : s.reach + chunk;
        edges.clear();
        s.reach = read_edges_until(*s.source, s.reach, target, edges);
        log_edges(s.log, edges);
        while (wants_more(s)) {
            const std::optional<ChartFound> chart = next_chart(s.finder, s.log, s.reach);
            if (!chart) {
                break;
            }
            write_chart(s, *chart);
        }
        drop_edges_before(s.log, static_cast<Ticks>(finder_keeps_from(s.finder)));
    }
    // The signal ended, or the user ended the reading: the chart coming in is kept as it stands.
    if (wants_more(s) && (end || reading_interrupted())) {
        if (const std::optional<ChartFound> chart = last_chart(s.finder, reading_interrupted() ? s.reach : *end)) {
            write_chart(s, *chart);
        }
    }
}

int refuse(const std::string& fault) {
    std::fprintf(stderr, "zelkora decode: %s\n", fault.c_str());
    return EXIT_USAGE;
}

}  // namespace

bool is_decode_command(int argc, char** argv) { return argc >= 2 && std::string_view(argv[1]) == "decode"; }

int decode_main(int argc, char** argv) {
    Session s;
    if (const std::string fault = parse_decode_line(argc, argv, s.options); !fault.empty()) {
        return refuse(fault + " (zelkora decode --help shows the options)");
    }
    if (s.options.help) {
        std::fputs(decode_usage_text(), stdout);
        return EXIT_DECODED;
    }
    if (std::string fault = output_fault(s.options); !fault.empty()) {
        return refuse(fault);
    }
    if (std::string fault = load_gray_table(s.options); !fault.empty()) {
        return refuse(fault);
    }
    std::string error;
    s.source = open_signal_source(s.options.source, error, [] { return unsigned{com_port}; });
    if (!s.source) {
        return refuse(error);
    }
    end_reading_on_interrupt();
    s.origin = start_unpaced(*s.source);
    s.reach = s.origin;
    s.wall_origin = wall_clock_origin(s.options, *s.source, s.origin);
    s.finder = make_chart_finder(s.options.lpm, s.origin);
    std::optional<Ticks> limit;
    if (s.options.duration_seconds) {
        limit = s.origin + static_cast<Ticks>(*s.options.duration_seconds * PIT_CLOCK);
    }
    // The signal on now ends (a recording, a demo transmission); with --keep-going the next one follows.
    std::optional<Ticks> end = s.source->signal_end_after(s.origin);
    for (;;) {
        const std::optional<Ticks> until = limit && (!end || *limit < *end) ? limit : end;
        decode_until(s, until);
        const std::optional<Ticks> next = end ? s.source->signal_end_after(*end + 1) : std::nullopt;
        if (!wants_more(s) || reading_interrupted() || !end || until != end || !next || *next <= *end) {
            break;
        }
        end = next;
    }
    if (s.failed) {
        return EXIT_NO_CHART;
    }
    if (s.charts == 0) {
        std::fprintf(stderr, "zelkora decode: no fax found in %s\n", s.options.source.c_str());
        return EXIT_NO_CHART;
    }
    return EXIT_DECODED;
}

}  // namespace decode
