#include "decode/decode_options.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "core/fax_standard.hpp"
#include "analysis/chart_image.hpp"
#include "decode/chart_naming.hpp"
#include "decode/station_setup.hpp"
#include "platform/pc/number_text.hpp"

namespace decode {
namespace {

// Empty, or what is wrong with the value.
using TakeValue = std::string (*)(std::string_view value, DecodeOptions& options);

// One option of the line. An empty value does more than shorten the help: it makes take_value
// refuse "--name=value" and leave the next argument alone.
struct OptionRow {
    std::string_view name;
    std::string_view value;  // what the help calls the value; empty for an option without one
    std::string_view help;   // what the help says of it, wrapped to the help's width
    TakeValue take;
};

// The member is a template argument, so that each field gets a plain function of the type
// TakeValue that a table row can hold.
template <std::string DecodeOptions::*field>
std::string take_text(std::string_view value, DecodeOptions& options) {
    options.*field = value;
    return {};
}

// The value is unused: take_value has already refused one given to a flag.
template <bool DecodeOptions::*field>
std::string take_flag(std::string_view, DecodeOptions& options) {
    options.*field = true;
    return {};
}

// Builds the faults of the take functions: needs("--levels", "must be 256 or 16", "8") gives
// "--levels must be 256 or 16, not '8'".
std::string needs(std::string_view option, std::string_view what, std::string_view value) {
    return std::string(option) + " " + std::string(what) + ", not '" + std::string(value) + "'";
}

std::string take_lpm(std::string_view value, DecodeOptions& options) {
    if (value == "auto") {
        // Emptied, not left alone, so that the last option given counts: "--lpm 120 --lpm auto"
        // ends as auto.
        options.lpm.reset();
        return {};
    }
    const std::optional<uint16_t> speed = number_in_text<uint16_t>(value);
    if (!speed || !is_fax_speed(*speed)) {
        return needs("--lpm", "must be 60, 90, 120, 180, 240 or auto", value);
    }
    options.lpm = static_cast<uint16_t>(*speed);
    return {};
}

std::string take_edges(std::string_view value, DecodeOptions& options) {
    if (value == "auto") {
        options.edges.reset();
        return {};
    }
    const size_t comma = value.find(',');
    // For "1500,2300" the comma is at 4, so black is read from "1500" and white from "2300".
    // Without a comma substr takes the whole text as black, and white is set to nullopt, which is
    // refused below.
    const std::optional<double> black = number_in_text<double>(value.substr(0, comma));
    const std::optional<double> white =
        comma == std::string_view::npos ? std::nullopt : number_in_text<double>(value.substr(comma + 1));
    // Black must be at least 500, white at most 4000, and white at least 100 above black, so
    // 1500,1590 is refused. The test is a negated "all hold" because comparisons with NaN are
    // false: a NaN is refused, where the opposite comparisons would let it through.
    if (!black || !white || !(*black >= 500 && *white <= 4000 && *white - *black >= 100)) {
        return needs("--edges", "needs BLACK_HZ,WHITE_HZ (black below white, at least 100 Hz apart) or auto", value);
    }
    options.edges = ToneEdges{*black, *white};
    return {};
}

std::string take_adjust(std::string_view value, DecodeOptions& options) {
    if (value == "auto") {
        options.adjust.reset();
        return {};
    }
    // Stored before it is judged. A bad value leaves nullopt, which also means auto, so only the
    // returned fault tells the two apart.
    options.adjust = number_in_text<int16_t>(value);
    return options.adjust ? "" : needs("--adjust", "needs a whole number from -32768 to 32767 or auto", value);
}

// There is no "auto" here: leaving the option out keeps the 0 that means a width from the start
// tone. The message and the help spell out the limits, so they must change together with the
// constants.
std::string take_width(std::string_view value, DecodeOptions& options) {
    const std::optional<int> width = number_in_text<int>(value);
    if (!width || *width < CHART_WIDTH_MIN || *width > CHART_WIDTH_MAX) {
        return needs("--width", "must be a number of pixels from 320 to 4096", value);
    }
    options.width = *width;
    return {};
}

std::string take_levels(std::string_view value, DecodeOptions& options) {
    // Compared as text, so another spelling such as 016 is refused.
    if (value != "256" && value != "16") {
        return needs("--levels", "must be 256 or 16", value);
    }
    options.grays = value == "16" ? RECEIVER_GRAYS : FULL_GRAYS;
    return {};
}

// A year is the longest listening a user can mean; beyond it the ticks overflow.
constexpr double LONGEST_DURATION_SECONDS = 366.0 * 24 * 3600;

std::string take_duration(std::string_view value, DecodeOptions& options) {
    const std::optional<double> seconds = number_in_range(value, 0.0, LONGEST_DURATION_SECONDS);
    // Zero is refused separately, as a reading of no length could find nothing. The 31622400 in
    // the message is LONGEST_DURATION_SECONDS worked out, 366 x 24 x 3600.
    if (!seconds || *seconds == 0) {
        return needs("--duration", "needs a number of seconds above 0, up to 31622400 (a year)", value);
    }
    options.duration_seconds = seconds;
    return {};
}

// The options of a stream's layout, read as the interactive program reads them.
constexpr std::string_view RATE = "--rate";
constexpr std::string_view FORMAT = "--format";
constexpr std::string_view CHANNELS = "--channels";
constexpr std::string_view CHANNEL = "--channel";

// The parameter is a reference, which needs an object with static storage; that is why the four
// names above are constants. The table uses the same constants, so a row's name and the name
// passed to take_audio_option cannot drift apart.
template <const std::string_view& OPTION>
std::string take_audio(std::string_view value, DecodeOptions& options) {
    return take_audio_option(OPTION, value, options.layout);
}

// The chart is always PNG data: another extension would misname it.
std::string take_out_file(std::string_view value, DecodeOptions& options) {
    std::string extension = std::filesystem::path(value).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".png" || std::filesystem::path(value).stem().empty()) {
        return needs("-o", "names a PNG file, NAME.png (the only kind the decoder writes)", value);
    }
    options.out_file = value;
    return {};
}

// The name is stored first and then judged by setup_name_fault, whose answer is passed on as the
// fault.
std::string take_setup(std::string_view value, DecodeOptions& options) {
    options.setup_file = value;
    return setup_name_fault(options.setup_file);
}

// More at once than this is no longer a machine's processors but a mistake.
constexpr unsigned MOST_JOBS = 1024;

// The option's two spellings, -j and --jobs, must both keep this function in the table:
// take_option knows the batch's own option by it.
std::string take_jobs(std::string_view value, DecodeOptions& options) {
    const std::optional<unsigned> jobs = number_in_range(value, 1u, MOST_JOBS);
    if (!jobs) {
        return needs("-j", "needs a number of recordings at once from 1 to 1024", value);
    }
    options.jobs = *jobs;
    return {};
}

std::string take_start(std::string_view value, DecodeOptions& options) {
    options.start_utc_seconds = utc_of_text(value);
    return options.start_utc_seconds ? "" : needs("--start", "needs the UTC time as YYYY-MM-DDTHH:MM:SSZ", value);
}

std::string take_name(std::string_view value, DecodeOptions& options) {
    if (const std::string fault = name_template_fault(value); !fault.empty()) {
        return "--name: " + fault;
    }
    options.name_template = value;
    return {};
}

// From the longest waves to the microwaves: anything else is a slip of the unit.
constexpr double LOWEST_FREQUENCY_KHZ = 1.0;
constexpr double HIGHEST_FREQUENCY_KHZ = 10'000'000.0;

std::string take_frequency(std::string_view value, DecodeOptions& options) {
    if (!number_in_range(value, LOWEST_FREQUENCY_KHZ, HIGHEST_FREQUENCY_KHZ)) {
        return needs("--frequency", "needs the frequency in kHz, as 4610 or 8039.5", value);
    }
    options.frequency_khz = value;
    return {};
}

constexpr OptionRow OPTIONS[] = {
    {"--lpm", "N", "lines per minute: 60, 90, 120, 180, 240, or auto (default: from the phasing, else the picture)",
     take_lpm},
    {"--edges", "B,W",
     "the black and white frequencies in Hz, or auto (default): the lowest and highest peaks of the signal's "
     "frequency, in the phasing",
     take_edges},
    {"--adjust", "N",
     "the slant correction as image_adjust, or auto (default): measured from the phasing lines, or from the "
     "picture when there were none",
     take_adjust},
    {"-o", "FILE.png", "the file for the chart (replaced if it is there)", take_out_file},
    {"--out-dir", "DIR",
     "the directory for the charts, made if need be (default: the current directory), named as --name says; a "
     "name that is taken gets .1, .2 ... before .png",
     take_text<&DecodeOptions::out_dir>},
    {"--name", "TEMPLATE",
     "the charts' names, made of {station} and {product} (the broadcast the schedule names), {date} (YYYYMMDD) "
     "and {time} (HHMMSS) of the start in UTC (or {time} +0h01m23s into a recording whose start is not known), "
     "{lpm}, {ioc}, {recording} (its name without the extension) and {chart} (its number, from 1). White space in "
     "a field becomes _, as do / \\ : * ? \" < > | and control characters; a name keeps to 100 bytes before .png. "
     "Default: STATION_PRODUCT_YYYYMMDD-HHMMSS.png where the schedule names the broadcast, else NAME.png, "
     "NAME-2.png ... after a recording NAME.wav whose start is not known, and YYYYMMDD-HHMMSS.png (the start in "
     "UTC) from a live source or a recording whose start is known",
     take_name},
    {"--schedule", "FILE",
     "the stations' schedule, a broadcast a line: HH:MM STATION [LPM/IOC] PRODUCT, the time in UTC (# begins a "
     "comment). A chart that starts within 10 minutes of a broadcast takes its station and product (the nearest "
     "one's); a speed or IOC other than the schedule's is told on the chart's line; a broadcast whose time passes "
     "without a chart is told as missed",
     take_text<&DecodeOptions::schedule_file>},
    {"--start", "TIME",
     "when the recording or stream began, as YYYY-MM-DDTHH:MM:SSZ (UTC): its charts are then named and timed in "
     "UTC, as a live source's are. A recording's name may tell it already, as ..._2025-10-25T08_24_10Z_... or "
     "..._20251025T082410Z_...",
     take_start},
    {"--frequency", "KHZ", "the frequency listened on, in kHz, kept in each chart's file", take_frequency},
    {"--width", "N",
     "pixels a line, 320 to 4096 (default: pi x the index of cooperation that the start tone gives, 1810 or 905, "
     "for square pixels; 1810 without a start tone)",
     take_width},
    {"--levels", "N",
     "256 grays (default), linear in frequency from black to white, or 16: the receiver's levels, shown through "
     "the gray table",
     take_levels},
    {"--first", "", "stop after the first chart (default: every chart of a recording; a live source is listened "
     "to until it ends, --duration passes or the user interrupts)",
     take_flag<&DecodeOptions::first>},
    {"--keep-going", "", "write every chart, as by default (kept for older scripts)",
     take_flag<&DecodeOptions::keep_going>},
    {"--duration", "S", "stop listening after S seconds of signal", take_duration},
    {CHANNEL, "N",
     "the channel to read, from 1 (the left), or auto (default): the one with the most signal in the fax band",
     take_audio<CHANNEL>},
    {RATE, "HZ", "raw audio on stdin or udp: samples a second (default 48000)", take_audio<RATE>},
    {FORMAT, "F", "raw audio: s16le (default), s16be, f32le or u8", take_audio<FORMAT>},
    {CHANNELS, "N", "raw audio: channels in each frame (default 1)", take_audio<CHANNELS>},
    {"--drive", "DIR", "where zelkora.cfg is read, for its gray table (default: the current directory)",
     take_text<&DecodeOptions::drive_dir>},
    {"--write-setup", "NAME.DAT",
     "write the edges and the image_adjust found as a setup of the interactive receiver: its U loads the "
     "station's tuning and slant",
     take_setup},
    {"--gallery", "",
     "keep index.html in the output directory: every chart there, the newest first, with a thumbnail (in thumbs/) "
     "and its line; on top the latest of each scheduled product, the chart coming in from a live source "
     "(in-progress.png) and the scheduled broadcasts that brought no chart",
     take_flag<&DecodeOptions::gallery>},
    {"-j", "N", "recordings decoded at once in a batch (default: one per processor)", take_jobs},
    {"--jobs", "N", "", take_jobs},
    {"--again", "",
     "a batch decodes every recording, even one whose charts are in the output directory already (default: it is "
     "skipped)",
     take_flag<&DecodeOptions::again>},
    {"--progress", "", "", take_flag<&DecodeOptions::progress>},  // the batch's own word to each recording's decoder
    {"--help", "", "this text", take_flag<&DecodeOptions::help>},
    {"-h", "", "", take_flag<&DecodeOptions::help>},  // no line of its own in the help
};

constexpr std::string_view USAGE_HEAD =
    "zelkora decode SOURCE [options]\n"
    "  Decodes every radio-facsimile chart from SOURCE into an 8-bit gray PNG\n"
    "  file, unattended. SOURCE: file:PATH or a bare PATH (a recording),\n"
    "  demo[:LPM[:snr=DB][:ppm=N][:fading=quiet|moderate|disturbed|flutter|\n"
    "  DELAY_MS/SPREAD_HZ][:offset=HZ][:carrier=HZ/DB][:static=PER_S/DB]] (over\n"
    "  a shortwave channel), - or stdin (raw audio, or a recording with\n"
    "  its header, through a pipe), udp:[HOST:]PORT (raw audio in datagrams, on\n"
    "  localhost unless HOST is given), audio[:NAME] (the sound card) or\n"
    "  serial[:DEVICE] (the zero-crossing interface).\n"
    "zelkora decode RECORDING... | DIR [options]\n"
    "  A batch: every recording (every sound file in DIR), in parallel, each in\n"
    "  its own process; one progress line per recording on a terminal. The exit\n"
    "  status is the number of recordings that failed.\n";
constexpr std::string_view USAGE_TAIL =
    "  Each chart gives one line on standard error: start, stop (UTC from a live\n"
    "  source or a recording whose start is known, +H:MM:SS into another\n"
    "  recording), lines, speed, edges, the image_adjust found (for a setup of\n"
    "  the interactive receiver), the broadcast the schedule names and the file.\n"
    "  Each chart's PNG file keeps the same in text chunks: Title, Source,\n"
    "  Creation Time, zelkora:start, zelkora:stop, zelkora:lpm, zelkora:ioc,\n"
    "  zelkora:line-start, zelkora:slant, zelkora:black-hz, zelkora:white-hz,\n"
    "  zelkora:image-adjust, zelkora:line-seconds, zelkora:station,\n"
    "  zelkora:product, zelkora:frequency-khz, zelkora:recording, zelkora:chart,\n"
    "  zelkora:summary (the chart's line) and zelkora:schedule-lpm-ioc (what the\n"
    "  schedule expected, where the chart differs).\n";
// The help's second column, where each option's explanation starts, and the
// width it keeps to, that of the narrowest terminal.
constexpr size_t HELP_COLUMN = 21;
constexpr size_t HELP_WIDTH = 79;

// Null when no row has the name. The pointer is into the constant table, so it stays valid.
const OptionRow* row_named(std::string_view name) {
    for (const OptionRow& row : OPTIONS) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// The words of `text` in lines of at most `width` columns, every line after
// the first indented to `column`; a line break in `text` is a space like any other.
std::string wrapped(std::string_view text, size_t column, size_t width) {
    std::string lines;
    size_t used = column;
    while (!text.empty()) {
        const size_t space = text.find_first_of(" \n");
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        // The 1 is the space before the word: with a width of 79 and 70 columns used, a word of 8
        // letters still fits and one of 9 starts a new line. A word at the start of a line is
        // placed whatever its length, so an overlong one cannot cause an empty line.
        if (used > column && used + 1 + word.size() > width) {
            lines += "\n" + std::string(column, ' ');
            used = column;
        } else if (used > column) {
            lines += ' ';
            ++used;
        }
        lines += word;
        used += word.size();
    }
    return lines;
}

constexpr std::string_view FILE_SOURCE = "file:";

// "file:PATH", "demo...", "stdin", "udp:...", "audio...", "serial..." as they stand, "-" as
// stdin; anything else is a path.
std::string source_text(std::string_view argument) {
    if (argument == "-" || argument == "stdin") {
        return "stdin";
    }
    // Without a colon the whole argument is the kind: "demo" and "demo:120" are both the demo,
    // while "chart.wav" becomes "file:chart.wav". A recording that is itself called demo has to be
    // given as file:demo.
    const std::string_view kind = argument.substr(0, argument.find(':'));
    const bool named = kind == "file" || kind == "demo" || kind == "udp" || kind == "audio" || kind == "serial";
    return named ? std::string(argument) : "file:" + std::string(argument);
}

// Finds the option's value and hands it to the row. When the value is the next argument, i is
// moved onto it, so that the caller's loop does not take it for a source.
std::string take_value(const OptionRow& row, std::string_view arg, size_t equals, int& i, int argc, char** argv,
                       DecodeOptions& options) {
    if (row.value.empty()) {
        return equals == std::string_view::npos ? row.take({}, options) : std::string(row.name) + " takes no value";
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
        // Taken without a look at its first character, so that a negative number works: "--adjust
        // -12".
        value = argv[++i];
    }
    // Covers both "--name=" and an option that ends the line; the take functions that need a value
    // do not see an empty one.
    return value.empty() ? std::string(row.name) + " needs a value" : row.take(value, options);
}

// Empty when the option (its value from "--name=value" or the next argument) is right.
std::string take_option(std::string_view arg, int& i, int argc, char** argv, DecodeOptions& options) {
    // Only long options are split at an equals sign. "-o=a.png" is looked up whole and is unknown.
    const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const OptionRow* row = row_named(name);
    if (!row) {
        return "unknown option " + std::string(name);
    }
    // Kept because take_value may move i. For "--lpm 120" both arguments are then copied below,
    // for "--lpm=120" the single one.
    const int first = i;
    std::string fault = take_value(*row, arg, equals, i, argc, argv, options);
    // The number of jobs belongs to the batch as a whole, so it is left out of the options passed
    // on. Comparing the function, not the name, catches both spellings.
    if (row->take != take_jobs) {
        options.passed_on.insert(options.passed_on.end(), argv + first, argv + i + 1);
    }
    return fault;
}

std::string combination_fault(const DecodeOptions& options) {
    if (options.sources.empty()) {
        return "no SOURCE given";
    }
    if (!options.out_file.empty() && !options.out_dir.empty()) {
        return "-o and --out-dir cannot go together";
    }
    if (!options.out_file.empty() && options.gallery) {
        return "-o names one chart; --gallery shows the charts of a directory: give --out-dir";
    }
    if (!options.out_file.empty() && options.keep_going) {
        return "-o names one chart; --keep-going writes several: give --out-dir";
    }
    if (options.first && options.keep_going) {
        return "--first stops after one chart; --keep-going writes every chart: give one of them";
    }
    if (!options.out_file.empty() && !options.name_template.empty()) {
        return "-o names the chart's file; --name names the charts in --out-dir: give one of them";
    }
    if (is_batch(options)) {
        for (const std::string& source : options.sources) {
            if (!recording_path(source)) {
                return "a batch decodes recordings, not '" + source + "'";
            }
        }
        if (!options.out_file.empty()) {
            return "-o names one chart; a batch writes several: give --out-dir";
        }
        if (!options.setup_file.empty()) {
            return "--write-setup names one station's setup; a batch decodes several recordings";
        }
        if (options.start_utc_seconds) {
            return "--start tells when one recording began; in a batch each recording's name tells its own";
        }
    }
    return {};
}

}  // namespace

// Starts at 2, after the program's name and "decode". take_option gets i by reference and may step
// it over a value.
std::string parse_decode_line(int argc, char** argv, DecodeOptions& options) {
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with('-') && arg.size() > 1) {  // "-" alone is standard input
            std::string fault = take_option(arg, i, argc, argv, options);
            // Help ends the parsing with an empty fault, before combination_fault, so that --help
            // needs no source. A fault earlier on the line still comes first.
            if (!fault.empty() || options.help) {
                return fault;
            }
        } else {
            options.sources.push_back(source_text(arg));
        }
    }
    return combination_fault(options);
}

// Expects the form that source_text gives, not a bare path: "file:a.wav" gives "a.wav", while
// "a.wav" gives nothing.
std::optional<std::string> recording_path(std::string_view source) {
    if (!source.starts_with(FILE_SOURCE) || source == "file:-") {
        return std::nullopt;
    }
    return std::string(source.substr(FILE_SOURCE.size()));
}

bool stops_at_first(const DecodeOptions& options) { return options.first || !options.out_file.empty(); }

// Asks the file system anew at each call, so the answer for a single path depends on what is there
// at that moment. A path that cannot be examined is no directory, hence no batch.
bool is_batch(const DecodeOptions& options) {
    std::error_code unknown;
    // The size is tested before the first source is used, so an empty list is allowed and is no
    // batch.
    const std::optional<std::string> path = options.sources.size() == 1 ? recording_path(options.sources[0]) : std::nullopt;
    return options.sources.size() > 1 || (path && std::filesystem::is_directory(*path, unknown));
}

std::string usage_text() {
    std::string text(USAGE_HEAD);
    for (const OptionRow& row : OPTIONS) {
        if (row.help.empty()) {
            continue;
        }
        // Two spaces, the name and the value's name. "--duration S" takes 14 columns and is padded
        // to 21; "--write-setup NAME.DAT" takes 24, so its help begins on a line of its own. At
        // exactly 21 no space would be left between the two, hence the >= below.
        std::string first = "  " + std::string(row.name) + (row.value.empty() ? "" : " " + std::string(row.value));
        // An option too wide for the first column has its help start on the next line.
        if (first.size() >= HELP_COLUMN) {
            first += "\n";
            first.append(HELP_COLUMN, ' ');
        } else {
            first.resize(HELP_COLUMN, ' ');
        }
        text += first + wrapped(row.help, HELP_COLUMN, HELP_WIDTH) + "\n";
    }
    return text + std::string(USAGE_TAIL);
}

}  // namespace decode
