/*
 * Turns source text such as "demo:120:snr=20" into an object that supplies signal edges, or into a
 * reason why it could not. The part before the first colon picks the maker, and the rest goes to
 * that maker unparsed. take_audio_option fills an AudioLayout piece by piece; it has to be
 * complete before open_signal_source hands it to the file, stdin and udp makers. The parsers
 * report by string, where empty means success, while the openers report failure by a null pointer
 * with the reason in an out parameter.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/pc/number_text.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace {

// No input at all: the timing runs, no edge ever comes.
class SilentSource : public SignalSource {
public:
    void set_running(bool, Ticks) override {}
    void edges_until(Ticks, std::vector<Ticks>&) override {}
    // With live() false the timeline does not cap its target by this value; the maximum says that
    // silence never has to be waited for.
    Ticks available_until() override { return std::numeric_limits<Ticks>::max(); }
    bool live() const override { return false; }
    // No end is named, so while the timing runs signal_end_since keeps answering that nothing has
    // ended.
    std::optional<Ticks> signal_end_after(Ticks) override { return std::nullopt; }
};

// Library messages as one plain clause: "System error : No such file or
// directory." becomes "No such file or directory".
std::string tidy_reason(std::string reason) {
    constexpr std::string_view SYSTEM_ERROR = "System error : ";
    if (reason.starts_with(SYSTEM_ERROR)) {
        reason.erase(0, SYSTEM_ERROR.size());
    }
    // The tail is trimmed before inner line breaks become spaces, so a final line break goes away
    // instead of turning into a trailing space.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

std::unique_ptr<SignalSource> open_demo(std::string_view options, std::string& error, Detector detector) {
    DemoSettings settings;
    // Empty options skip the parser, which would refuse them for lacking a number, and leave the
    // DemoSettings defaults in force.
    error = options.empty() ? std::string() : parse_demo_settings(options, settings);
    return error.empty() ? make_demo_source(settings, detector) : nullptr;
}

}  // namespace

// Reads "LPM[:snr=DB][:ppm=N]", the options in either order. "120:ppm=-50" gives lpm 120 and
// clock_ppm -50 and leaves snr_db at its default.
std::string parse_demo_settings(std::string_view text, DemoSettings& settings) {
    constexpr std::string_view SNR_PREFIX = "snr=";
    constexpr std::string_view PPM_PREFIX = "ppm=";
    // Values collect in a local copy, so a refusal halfway leaves the caller's settings as they
    // were.
    DemoSettings read;
    size_t colon = text.find(':');
    const std::optional<uint16_t> lpm = number_in_text<uint16_t>(text.substr(0, colon));
    if (!lpm || !demo::is_demo_lpm(*lpm)) {
        return "lines per minute must be 60, 90, 120, 180 or 240";
    }
    read.lpm = *lpm;
    bool snr_given = false;
    bool ppm_given = false;
    while (colon != std::string_view::npos) {
        // Drops the part already read together with its colon. After "120:" an empty option
        // remains, which matches neither prefix and is refused.
        text.remove_prefix(colon + 1);
        colon = text.find(':');
        const std::string_view option = text.substr(0, colon);
        const std::optional<double> snr_db =
            option.starts_with(SNR_PREFIX) ? number_in_text<double>(option.substr(SNR_PREFIX.size())) : std::nullopt;
        const std::optional<int32_t> ppm =
            option.starts_with(PPM_PREFIX)
                ? number_in_range<int32_t>(option.substr(PPM_PREFIX.size()), -demo::DEMO_CLOCK_PPM_LIMIT,
                                           demo::DEMO_CLOCK_PPM_LIMIT)
                : std::nullopt;
        // The prefixes differ, so at most one of the two values is set. The flags make a repeat
        // fall through to the error: in "120:snr=10:snr=20" the second snr is refused rather than
        // replacing the first.
        if (!snr_given && snr_db) {
            read.snr_db = *snr_db;
            snr_given = true;
        } else if (!ppm_given && ppm) {
            read.clock_ppm = *ppm;
            ppm_given = true;
        } else {
            return "expected snr=DB or ppm=N (N from -10000 to 10000) after the lines per minute";
        }
    }
    settings = read;
    return {};
}

std::unique_ptr<SignalSource> make_silent_source() { return std::make_unique<SilentSource>(); }

std::optional<SampleFormat> sample_format_named(std::string_view name) {
    constexpr std::pair<std::string_view, SampleFormat> NAMES[] = {{"s16le", SampleFormat::s16le},
                                                                   {"s16be", SampleFormat::s16be},
                                                                   {"f32le", SampleFormat::f32le},
                                                                   {"u8", SampleFormat::u8}};
    for (const auto& [text, format] : NAMES) {
        // The match is exact, so "S16LE" or an empty name gives no format.
        if (name == text) {
            return format;
        }
    }
    return std::nullopt;
}

// Applies one option to the layout and returns an empty string, or a message that quotes the
// refused value. Any option other than the three named here is handled as the channel choice, so
// the caller must pass only options that belong here.
std::string take_audio_option(std::string_view option, std::string_view value, AudioLayout& layout) {
    const auto fault = [&](std::string_view what) {
        return std::string(option) + " " + std::string(what) + ", not '" + std::string(value) + "'";
    };
    if (option == "--rate") {
        const std::optional<uint32_t> rate = number_in_range<uint32_t>(
            value, static_cast<uint32_t>(MIN_SAMPLE_RATE_HZ), static_cast<uint32_t>(MAX_SAMPLE_RATE_HZ));
        // A refused value keeps the rate already in the layout; format and channel count below
        // work the same way.
        layout.rate_hz = rate.value_or(layout.rate_hz);
        // The limits are spelled out in this text, so it has to change along with the two
        // constants.
        return rate ? "" : fault("needs the samples a second, from 7000 to 384000");
    }
    if (option == "--format") {
        const std::optional<SampleFormat> format = sample_format_named(value);
        layout.format = format.value_or(layout.format);
        return format ? "" : fault("must be s16le, s16be, f32le or u8");
    }
    if (option == "--channels") {
        const std::optional<uint16_t> channels = number_in_range<uint16_t>(value, 1, MAX_CHANNELS);
        layout.channels = channels.value_or(layout.channels);
        return channels ? "" : fault("needs a count from 1 to " + std::to_string(MAX_CHANNELS));
    }
    if (value == "auto") {
        layout.channel.reset();
        return {};
    }
    // Channels count from 1 here, and StreamSource subtracts 1 for its detector. A refused number
    // empties the field, just as "auto" does, so only the returned message tells the two apart.
    // The bound is MAX_CHANNELS and not layout.channels, so the order of the options does not
    // matter.
    layout.channel = number_in_range<uint16_t>(value, 1, MAX_CHANNELS);
    return layout.channel ? "" : fault("needs a channel from 1 (the left) or auto");
}

std::unique_ptr<SignalSource> open_signal_source(const std::string& source_text, std::string& error,
                                                 ComPortSetting com_port, Detector detector, const AudioLayout& layout) {
    const std::string_view whole = source_text;
    const size_t colon = whole.find(':');
    const std::string_view kind = whole.substr(0, colon);
    // Only the first colon splits: "demo:120:snr=20" gives the kind "demo" and the argument
    // "120:snr=20". Without a colon the argument is empty.
    const std::string argument = colon == std::string_view::npos ? std::string() : source_text.substr(colon + 1);
    std::string reason;
    std::unique_ptr<SignalSource> source;
    if (kind == "demo") {
        source = open_demo(argument, reason, detector);
    } else if (kind == "file") {
        source = make_file_source(argument, reason, detector, layout);
    } else if (whole == "stdin" || whole == "-") {
        source = make_stdin_source(layout, detector, reason);
    } else if (kind == "udp") {
        source = make_udp_source(argument, layout, detector, reason);
    } else if (kind == "audio") {
        source = make_audio_source(argument, reason, detector);
    } else if (kind == "serial") {
        source = make_serial_source(argument, std::move(com_port), reason);
    } else {
        reason = "no such source (demo, file, stdin, udp, audio or serial)";
    }
    // The caller's error is written only on failure, with the source text in front of the tidied
    // reason.
    if (!source) {
        error = source_text + ": " + tidy_reason(reason);
    }
    return source;
}

// Tries the sound input with an empty argument and falls back to silence, so the caller gets a
// source either way. The notice is set only for the fallback.
std::unique_ptr<SignalSource> open_default_source(std::string& notice) {
    std::string reason;
    if (auto source = make_audio_source("", reason)) {
        return source;
    }
    notice = "No sound card input (" + tidy_reason(reason) + "): receiving silence.";
    return make_silent_source();
}
