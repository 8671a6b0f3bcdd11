#include "platform/host/command_line.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/pc/number_text.hpp"
#include "platform/signal/signal_source.hpp"

namespace {

constexpr int LARGEST_SCALE = 16;
// Slower than this a page takes days; faster, it might as well be --speed 0.
constexpr double SLOWEST_SPEED = 0.01;
constexpr double FASTEST_SPEED = 1000;

// The program's usage; `zelkora --help` adds the decoder's own.
constexpr const char USAGE[] =
    "zelkora [/s] [--input SOURCE] [--drive DIR] [--speed X] [--scale N]\n"
    "        [--no-mouse] [--headless [--mouse] --script FILE] [--tone-log FILE]\n"
    "        [--help] [--version]\n";

// Empty when the source is in one of its forms; the source is only opened later.
std::string input_fault(std::string_view source) {
    const std::size_t colon = source.find(':');
    const std::string_view kind = source.substr(0, colon);
    const bool has_detail = colon != std::string_view::npos;
    const std::string_view detail = has_detail ? source.substr(colon + 1) : std::string_view{};
    std::string fault;
    if (kind == "demo") {
        DemoSettings settings;
        fault = has_detail ? parse_demo_settings(detail, settings) : "";
    } else if (kind == "file") {
        fault = detail.empty() ? "expected file:PATH" : "";
    } else if (kind == "audio" || kind == "serial") {
        fault = has_detail && detail.empty() ? "expected a device name after the colon" : "";
    } else if (source == "stdin" || source == "-") {
        fault = "";
    } else if (kind == "udp") {
        fault = detail.empty() ? "expected udp:PORT or udp:HOST:PORT" : "";
    } else {
        fault = "expected demo, demo:LPM, demo:LPM:snr=DB:ppm=N, file:PATH, stdin, udp:PORT, udp:HOST:PORT, "
                "audio, audio:NAME, serial or serial:DEVICE";
    }
    return fault.empty() ? fault : "input source '" + std::string(source) + "': " + fault;
}

// Reads the options one by one; the first fault ends the reading.
class OptionReader {
public:
    OptionReader(int argc, char** argv, HostOptions& options)
        : argc_(argc), argv_(argv), options_(options) {}

    CommandLine read(std::string& error);

private:
    // Empty, or what is wrong with the option.
    std::string option(std::string_view name, std::optional<std::string_view> value, int& next);
    std::string valued(std::string_view name, std::optional<std::string_view> value);
    std::string combination_fault() const;

    int argc_;
    char** argv_;
    HostOptions& options_;
    std::optional<CommandLine> early_;  // --help or --version
};

constexpr std::string_view FLAGS[] = {"no-mouse", "headless", "mouse", "help", "version"};
constexpr std::string_view VALUED[] = {"input", "drive", "speed", "scale", "script", "tone-log"};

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
        if (!arg.starts_with("--")) {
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
    if (name == "speed") {
        const std::optional<double> speed = number_in_text<double>(text);
        if (!speed || (*speed != 0 && (*speed < SLOWEST_SPEED || *speed > FASTEST_SPEED))) {
            return "--speed needs 0 (as fast as possible) or a number from 0.01 to 1000, not '" +
                   text + "'";
        }
        options_.speed = *speed;
        return {};
    }
    if (name == "scale") {
        const std::optional<int> scale = number_in_text<int>(text);
        if (!scale || *scale < 1 || *scale > LARGEST_SCALE) {
            return "--scale needs a whole number from 1 to 16, not '" + text + "'";
        }
        options_.scale = *scale;
        return {};
    }
    if (name == "drive") options_.drive_dir = text;
    if (name == "script") options_.script_path = text;
    if (name == "tone-log") options_.tone_log_path = text;
    return {};
}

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

std::string files_named_twice(const HostOptions& options) {
    if (options.tone_log_path.empty()) {
        return {};
    }
    constexpr std::string_view FILE_SOURCE = "file:";
    const std::string recording =
        options.input.starts_with(FILE_SOURCE) ? options.input.substr(FILE_SOURCE.size()) : "";
    const std::pair<const char*, const std::string&> read[] = {{"--script", options.script_path},
                                                              {"--input", recording}};
    for (const auto& [option, path] : read) {
        std::error_code absent;  // a file that is not there yet is nobody's
        if (!path.empty() && std::filesystem::equivalent(options.tone_log_path, path, absent)) {
            return "--tone-log " + options.tone_log_path + " is the file of " + option + " " +
                   path + ": name another file for the log";
        }
    }
    return {};
}
