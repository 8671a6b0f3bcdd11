#include "platform/host/command_line.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/pc/dos_drive.hpp"
#include "platform/host/window_host.hpp"
#include "platform/pc/number_text.hpp"
#include "platform/signal/signal_source.hpp"

namespace {

// Slower than this a page takes days; faster, it might as well be --speed 0.
constexpr double SLOWEST_SPEED = 0.01;
constexpr double FASTEST_SPEED = 1000;
// What the program reads and writes on its drive, in any case.
constexpr std::string_view CONFIG_NAME = "ZELKORA.CFG";
// In upper case and with the dot, as program_file_name compares them after folding the name.
constexpr std::string_view DRIVE_EXTENSIONS[] = {".FAX", ".DAT", ".PCX"};

namespace fs = std::filesystem;

// The program's usage; `zelkora --help` adds the decoder's own.
constexpr const char USAGE[] =
    "zelkora [/s] [--input SOURCE] [--drive DIR] [--speed X] [--scale N]\n"
    "        [--no-mouse] [--headless [--mouse] --script FILE] [--tone-log FILE]\n"
    "        [--list-audio] [--help] [--version]\n"
    "  Receives radio-facsimile charts and shows them on a 640 x 480 screen of 16\n"
    "  grays.\n"
    "  /s                 start with the setup utility: serial port, interrupt line,\n"
    "                     gray scale\n"
    "  --input SOURCE     the signal: demo[:LPM[:snr=DB][:ppm=N][:fading=F]\n"
    "                     [:offset=HZ][:carrier=HZ/DB][:static=PER_S/DB]] (F:\n"
    "                     quiet, moderate, disturbed, flutter or\n"
    "                     DELAY_MS/SPREAD_HZ), file:PATH, stdin,\n"
    "                     udp:[HOST:]PORT, audio[:NAME] or serial[:DEVICE] (default:\n"
    "                     the sound card, or silence)\n"
    "  --list-audio       the capture devices, one a line, as audio:NAME takes them\n"
    "  --rate HZ          raw audio on stdin or udp: samples a second (default\n"
    "                     48000)\n"
    "  --format F         raw audio: s16le (default), s16be, f32le or u8\n"
    "  --channels N       raw audio: channels in each frame (default 1)\n"
    "  --channel N        the channel to read, from 1 (the left), or auto (default:\n"
    "                     the one that carries the fax)\n"
    "  --drive DIR        the directory that is drive C:, where zelkora.cfg and the\n"
    "                     setups are kept (default: the current one);\n"
    "                     ZK_PATH=C:\\DIR names the pictures' directory on it\n"
    "  --speed X          play files and the demo X times as fast, 0.01 to 1000;\n"
    "                     0: as fast as the machine can\n"
    "  --scale N          the window at N times 640 x 480, 1 to 16 (default: the\n"
    "                     largest that fits)\n"
    "  --no-mouse         no pointer in the window\n"
    "  --headless         no window: keys come from --script, time is virtual, snaps\n"
    "                     are PNGs\n"
    "  --mouse            with --headless: offer the program a pointer, moved by the\n"
    "                     script\n"
    "  --script FILE      the headless run's actions, one a line: key K [N],\n"
    "                     type TEXT, wait MS, wait end, hold K MS, mouse X Y,\n"
    "                     click left, snap FILE.png ...\n"
    "  --tone-log FILE    write every tone the speaker plays as a line FREQ_HZ MS\n"
    "  --help             this text\n"
    "  --version          the program's version\n";

// Empty when the source is in one of its forms; the source is only opened later.
std::string input_fault(std::string_view source) {
    // Only the first colon splits: "udp:HOST:PORT" gives the kind "udp" and the detail
    // "HOST:PORT". Without a colon the whole source is the kind.
    const std::size_t colon = source.find(':');
    const std::string_view kind = source.substr(0, colon);
    const bool has_detail = colon != std::string_view::npos;
    const std::string_view detail = has_detail ? source.substr(colon + 1) : std::string_view{};
    std::string fault;
    if (kind == "demo") {
        // Parsed here just for the fault it may give; the settings are dropped.
        DemoSettings settings;
        fault = has_detail ? parse_demo_settings(detail, settings) : "";
    } else if (kind == "file") {
        fault = detail.empty() ? "expected file:PATH" : "";
    } else if (kind == "audio" || kind == "serial") {
        // "audio" alone passes, while "audio:" with nothing after the colon does not.
        fault = has_detail && detail.empty() ? "expected a device name after the colon" : "";
    } else if (source == "stdin" || source == "-") {
        // The whole source is compared, not the kind, so "stdin:x" falls through to the list of
        // forms.
        fault = "";
    } else if (kind == "udp") {
        fault = detail.empty() ? "expected udp:PORT or udp:HOST:PORT" : "";
    } else {
        fault = "expected demo, demo:LPM, demo:LPM:snr=DB:ppm=N, file:PATH, stdin, udp:PORT, udp:HOST:PORT, "
                "audio, audio:NAME, serial or serial:DEVICE";
    }
    return fault.empty() ? fault : "input source '" + std::string(source) + "': " + fault;
}

// A file that is not there yet is nobody's, unless both names lead to one place.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code absent;
    // Compares the files themselves, so hard links and symlinks count as the same one. It cannot
    // answer yes for a file that does not exist, which is left to the comparison of paths below.
    if (fs::equivalent(a, b, absent)) {
        return true;
    }
    std::error_code unclear_a;
    std::error_code unclear_b;
    // Resolves the part of the path that exists and tidies the rest, so "/tmp/x/../a.png" and
    // "/tmp/a.png" meet before either file is there. A path that cannot be resolved counts as
    // different.
    const fs::path place_a = fs::weakly_canonical(a, unclear_a);
    const fs::path place_b = fs::weakly_canonical(b, unclear_b);
    return !unclear_a && !unclear_b && place_a == place_b;
}

// Folds a to z alone, whatever the locale; other bytes stay as they are.
std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// Looks at the name only, not at where the file is: "zelkora.cfg" and "chart.Pcx" both match.
bool program_file_name(const fs::path& name) {
    const std::string extension = upper_case(name.extension().string());
    return upper_case(name.filename().string()) == CONFIG_NAME ||
           std::find(std::begin(DRIVE_EXTENSIONS), std::end(DRIVE_EXTENSIONS), extension) != std::end(DRIVE_EXTENSIONS);
}

// Another name of one of them: the user's name for the same file, a hard link.
bool linked_to_drive_file(const fs::path& path) {
    std::error_code unclear;
    // With a link count below 2 the file has no other name, which spares the walk through the
    // whole drive. A file that is not there yet ends here too.
    if (!fs::is_regular_file(path, unclear) || fs::hard_link_count(path, unclear) < 2 || unclear) {
        return false;
    }
    using Walk = fs::recursive_directory_iterator;
    // Goes through the subdirectories as well. An error while walking ends the search, and the
    // answer is then false.
    for (Walk it(dos_drive_dir(), fs::directory_options::skip_permission_denied, unclear); !unclear && it != Walk();
         it.increment(unclear)) {
        std::error_code ignored;
        // The cheap test of the name comes first, so only files the program could use are compared
        // on disk.
        if (program_file_name(it->path().filename()) && fs::equivalent(it->path(), path, ignored)) {
            return true;
        }
    }
    return false;
}

// Both where the name is and, through a symlink, the file it leads to.
bool kept_on_drive(const std::string& path) {
    std::error_code ignored;
    const fs::path drive = dos_drive_dir();
    const fs::path named(path);
    // The first place resolves the directory but keeps the last name as given, which catches a
    // link on the drive that leads elsewhere. The second follows that last name too, which catches
    // a link elsewhere that leads to the drive. A bare name has no parent, so "." stands in for
    // it.
    const fs::path places[] = {fs::weakly_canonical(named.has_parent_path() ? named.parent_path() : ".", ignored) /
                                   named.filename(),
                               fs::weakly_canonical(named, ignored)};
    return std::any_of(std::begin(places), std::end(places),
                       [&](const fs::path& place) {
                           // Compares whole path components, not characters: for the drive
                           // /home/c, /home/c/A.PCX runs through all of the drive's parts and is
                           // on it, while /home/c2/A.PCX stops at "c2". Files at any depth below
                           // the drive count.
                           const auto [in_drive, in_place] =
                               std::mismatch(drive.begin(), drive.end(), place.begin(), place.end());
                           return in_drive == drive.end() && program_file_name(place.filename());
                       }) ||
           linked_to_drive_file(named);
}

// The one word the program itself takes, in either case.
bool is_setup_switch(std::string_view arg) { return arg == "/s" || arg == "/S"; }

// A word that is no option was most likely meant as the signal.
std::string stray_argument_fault(std::string_view arg) {
    const std::string word(arg);
    return "'" + word + "' is not an option: to decode a recording into a chart, zelkora decode " + word +
           "; to receive it in the window, zelkora --input file:" + word + " (zelkora --help shows the options)";
}

// Reads the options one by one; the first fault ends the reading.
class OptionReader {
public:
    // Keeps a reference and writes to the options as it reads, so those before a fault stay set.
    OptionReader(int argc, char** argv, HostOptions& options)
        : argc_(argc), argv_(argv), options_(options) {}

    CommandLine read(std::string& error);

private:
    // Empty, or what is wrong with the option.
    std::string option(std::string_view name, std::optional<std::string_view> value, int& next);
    // The value must be present; option() has checked that and refused an empty one.
    std::string valued(std::string_view name, std::optional<std::string_view> value);
    std::string combination_fault() const;

    int argc_;
    char** argv_;
    HostOptions& options_;
    std::optional<CommandLine> early_;  // --help or --version
};

constexpr std::string_view FLAGS[] = {"no-mouse", "headless", "mouse", "help", "version", "list-audio"};
// Likewise, each name here needs its branch in valued(), which otherwise returns without a fault.
constexpr std::string_view VALUED[] = {"input", "drive", "speed", "scale", "script", "tone-log",
                                       "rate", "format", "channels", "channel"};

template <std::size_t N>
bool one_of(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

CommandLine OptionReader::read(std::string& error) {
    options_.program_args.assign(argv_, argv_ + std::min(argc_, 1));
    for (int i = 1; i < argc_; ++i) {
        const std::string_view arg = argv_[i];
        if (arg == "-h" || (i == 1 && arg == "help")) {
            return CommandLine::help;
        }
        if (arg.starts_with('-') && !arg.starts_with("--")) {
            error = "unknown option " + std::string(arg);
            return CommandLine::error;
        }
        if (!arg.starts_with("--")) {
            if (!is_setup_switch(arg)) {
                error = stray_argument_fault(arg);
                return CommandLine::refused;
            }
            options_.program_args.emplace_back(arg);
            continue;
        }
        const std::string_view body = arg.substr(2);
        const std::size_t equals = body.find('=');
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = body.substr(equals + 1);
        }
        error = option(body.substr(0, equals), value, i);
        if (!error.empty()) {
            return CommandLine::error;
        }
        if (early_) {
            return *early_;
        }
    }
    error = combination_fault();
    return error.empty() ? CommandLine::run : CommandLine::error;
}

std::string OptionReader::option(std::string_view name, std::optional<std::string_view> value,
                                 int& next) {
    const std::string option_name = "--" + std::string(name);
    if (one_of(name, FLAGS)) {
        if (value) {
            return option_name + " takes no value";
        }
        if (name == "no-mouse") options_.no_mouse = true;
        if (name == "headless") options_.headless = true;
        if (name == "mouse") options_.mouse = true;
        if (name == "help") early_ = CommandLine::help;
        if (name == "version") early_ = CommandLine::version;
        if (name == "list-audio") early_ = CommandLine::list_audio;
        return {};
    }
    if (!one_of(name, VALUED)) {
        return "unknown option " + option_name;
    }
    if (!value && next + 1 < argc_ && !std::string_view(argv_[next + 1]).starts_with("--")) {
        value = argv_[++next];
    }
    if (!value || value->empty()) {
        return option_name + " needs a value";
    }
    return valued(name, value);
}

std::string OptionReader::valued(std::string_view name, std::optional<std::string_view> value) {
    const std::string text(*value);
    if (name == "input") {
        options_.input = text;
        return input_fault(text);
    }
    if (name == "rate" || name == "format" || name == "channels" || name == "channel") {
        // The dashes are put back on the name; the text returned is passed on as this option's
        // fault.
        return take_audio_option("--" + std::string(name), text, options_.layout);
    }
    if (name == "speed") {
        const std::optional<double> speed = number_in_text<double>(text);
        // 0 is let through before the range is tested: 0.005 and -1 are refused, 0.01 and 1000 are
        // accepted.
        if (!speed || (*speed != 0 && (*speed < SLOWEST_SPEED || *speed > FASTEST_SPEED))) {
            return "--speed needs 0 (as fast as possible) or a number from 0.01 to 1000, not '" +
                   text + "'";
        }
        options_.speed = *speed;
        return {};
    }
    if (name == "scale") {
        const std::optional<int> scale = number_in_text<int>(text);
        // 0 is refused although it is the field's default: the largest fitting scale comes from
        // leaving the option out.
        if (!scale || *scale < 1 || *scale > LARGEST_SCALE) {
            return "--scale needs a whole number from 1 to 16, not '" + text + "'";
        }
        options_.scale = *scale;
        return {};
    }
    // These three are stored as given; whether the path exists is not checked here.
    if (name == "drive") options_.drive_dir = text;
    if (name == "script") options_.script_path = text;
    if (name == "tone-log") options_.tone_log_path = text;
    return {};
}

// An empty script path means the option was not given, as option() refuses empty values. Past the
// first two checks, --script and --headless are either both there or both absent.
std::string OptionReader::combination_fault() const {
    if (!options_.script_path.empty() && !options_.headless) {
        return "--script needs --headless";
    }
    if (options_.headless && options_.script_path.empty()) {
        return "--headless needs --script FILE";
    }
    if (options_.mouse && !options_.headless) {
        return "--mouse needs --headless";
    }
    if (options_.no_mouse && options_.headless) {
        return "--no-mouse cannot go with --headless";
    }
    return {};
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv, HostOptions& options, std::string& error) {
    return OptionReader(argc, argv, options).read(error);
}

const char* usage_text() { return USAGE; }

std::string file_in_use(const HostOptions& options, std::string_view what, const std::string& written) {
    constexpr std::string_view FILE_SOURCE = "file:";
    // Only a file source names something on disk; for the others this stays empty and is skipped
    // below.
    const std::string recording =
        options.input.starts_with(FILE_SOURCE) ? options.input.substr(FILE_SOURCE.size()) : "";
    // Left empty when the tone log itself is the file to be written, or it would be found to clash
    // with itself.
    const std::string tone_log = what == "snap" ? options.tone_log_path : "";
    // The pairs hold references, so recording and tone_log have to be named variables that outlive
    // the loop.
    const std::pair<const char*, const std::string&> read[] = {
        {"--script", options.script_path}, {"--input", recording}, {"--tone-log", tone_log}};
    for (const auto& [option, path] : read) {
        if (!path.empty() && same_file(written, path)) {
            return std::string(what) + " " + written + " is the file of " + option + " " + path +
                   ": name another file";
        }
    }
    // Comes after the named files, so a script or recording kept on the drive is reported by its
    // option.
    if (kept_on_drive(written)) {
        return std::string(what) + " " + written + " is one of the program's own files on its drive " +
               dos_drive_dir() + ": name another file";
    }
    return {};
}
