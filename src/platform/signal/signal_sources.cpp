#include <algorithm>
#include <cmath>
#include <cstdio>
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

// "A/B": two numbers.
std::optional<std::pair<double, double>> number_pair(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<double> first = number_in_text<double>(text.substr(0, slash));
    const std::optional<double> second = number_in_text<double>(text.substr(slash + 1));
    if (!first || !second) {
        return std::nullopt;
    }
    return std::pair{*first, *second};
}

// The highest carrier the demo's sample rate can carry, a little under half of it.
constexpr double DEMO_CARRIER_HZ_LIMIT = 5000.0;

bool take_snr(std::string_view value, DemoSettings& settings) {
    settings.snr_db = number_in_text<double>(value);
    return settings.snr_db.has_value();
}

bool take_ppm(std::string_view value, DemoSettings& settings) {
    const std::optional<int32_t> ppm =
        number_in_range<int32_t>(value, -demo::DEMO_CLOCK_PPM_LIMIT, demo::DEMO_CLOCK_PPM_LIMIT);
    settings.clock_ppm = ppm.value_or(0);
    return ppm.has_value();
}

bool take_fading(std::string_view value, DemoSettings& settings) {
    const std::optional<std::pair<double, double>> pair = number_pair(value);
    std::optional<demo::Fading> fading = demo::fading_named(value);
    if (!fading && pair) {
        fading = demo::Fading{pair->first, pair->second};
    }
    settings.channel.fading = fading;
    return fading && demo::channel_fault(settings.channel, demo::DEMO_SAMPLE_RATE_HZ).empty();
}

bool take_offset(std::string_view value, DemoSettings& settings) {
    const std::optional<double> offset_hz = number_in_range(value, -demo::OFFSET_HZ_LIMIT, demo::OFFSET_HZ_LIMIT);
    settings.channel.offset_hz = offset_hz.value_or(0.0);
    return offset_hz.has_value();
}

bool take_carrier(std::string_view value, DemoSettings& settings) {
    const std::optional<std::pair<double, double>> pair = number_pair(value);
    settings.channel.carrier.reset();
    if (pair && pair->first <= DEMO_CARRIER_HZ_LIMIT) {
        settings.channel.carrier = demo::Carrier{pair->first, pair->second};
    }
    return settings.channel.carrier && demo::channel_fault(settings.channel, demo::DEMO_SAMPLE_RATE_HZ).empty();
}

bool take_static(std::string_view value, DemoSettings& settings) {
    const std::optional<std::pair<double, double>> pair = number_pair(value);
    settings.channel.crashes.reset();
    if (pair) {
        settings.channel.crashes = demo::Crashes{pair->first, pair->second};
    }
    return settings.channel.crashes && demo::channel_fault(settings.channel, demo::DEMO_SAMPLE_RATE_HZ).empty();
}

// An option after the speed: its name, what it expects, and how its value is taken.
struct DemoOption {
    std::string_view name;
    const char* expected;
    bool (*take)(std::string_view value, DemoSettings& settings);
};

constexpr DemoOption DEMO_OPTIONS[] = {
    {"snr", "snr=DB", take_snr},
    {"ppm", "ppm=N (N from -10000 to 10000)", take_ppm},
    {"fading", "fading=quiet, moderate, disturbed, flutter or DELAY_MS/SPREAD_HZ (0 to 10 ms, 0 to 50 Hz)",
     take_fading},
    {"offset", "offset=HZ (HZ from -1000 to 1000)", take_offset},
    {"carrier", "carrier=HZ/DB (HZ above 0 up to 5000, DB from -60 to 30)", take_carrier},
    {"static", "static=PER_S/DB (PER_S above 0 up to 100 a second, DB from -30 to 40)", take_static},
};

const DemoOption* demo_option_named(std::string_view name) {
    const auto option = std::find_if(std::begin(DEMO_OPTIONS), std::end(DEMO_OPTIONS),
                                     [name](const DemoOption& o) { return o.name == name; });
    return option == std::end(DEMO_OPTIONS) ? nullptr : option;
}

}  // namespace

std::string parse_demo_settings(std::string_view text, DemoSettings& settings) {
    DemoSettings read;
    size_t colon = text.find(':');
    const std::optional<uint16_t> lpm = number_in_text<uint16_t>(text.substr(0, colon));
    if (!lpm || !demo::is_demo_lpm(*lpm)) {
        return "lines per minute must be 60, 90, 120, 180 or 240";
    }
    read.lpm = *lpm;
    std::vector<std::string_view> given;
    while (colon != std::string_view::npos) {
        text.remove_prefix(colon + 1);
        colon = text.find(':');
        const std::string_view option = text.substr(0, colon);
        const size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : option.substr(equals + 1);
        const DemoOption* known = demo_option_named(name);
        if (known == nullptr || equals == std::string_view::npos) {
            return "expected snr=DB, ppm=N, fading=..., offset=HZ, carrier=HZ/DB or static=PER_S/DB after the lines "
                   "per minute";
        }
        if (std::find(given.begin(), given.end(), name) != given.end()) {
            return std::string("expected ") + known->expected + " once";
        }
        if (!known->take(value, read)) {
            return std::string("expected ") + known->expected;
        }
        given.push_back(name);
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

std::string sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::s16le: return "s16le";
        case SampleFormat::s16be: return "s16be";
        case SampleFormat::f32le: return "f32le";
        case SampleFormat::u8: return "u8";
    }
    return "s16le";
}

namespace {

// Below half the energy in the fax band, the stream is not what a fax sounds like as read.
constexpr double FAX_LIKE_SHARE = 0.5;

std::string rounded(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string stream_look_text(const StreamLook& look, const AudioLayout& layout) {
    std::string text;
    if (look.raw) {
        text = "read as " + sample_format_name(layout.format) + " at " + std::to_string(layout.rate_hz) + " Hz, " +
               std::to_string(layout.channels) + (layout.channels == 1 ? " channel" : " channels") + ", ";
    }
    if (look.frames == 0) {
        return text + "it held no sample";
    }
    if (!std::isfinite(look.rms_dbfs)) {
        text += "it was silent";
    } else {
        text += "it was at " + rounded(look.rms_dbfs, 1) + " dBFS, strongest near " + rounded(look.strongest_hz, 0) +
                " Hz, " + rounded(100 * look.fax_band_share, 0) + "% of its energy in " +
                rounded(StreamLook::FAX_BAND_LOW_HZ, 0) + "-" + rounded(StreamLook::FAX_BAND_HIGH_HZ, 0) + " Hz";
    }
    if (!look.raw) {
        return text;
    }
    const bool fax_like = std::isfinite(look.rms_dbfs) && look.fax_band_share >= FAX_LIKE_SHARE;
    return text + (fax_like ? "; if the stream was sent otherwise, give its " : "; a fax's energy lies in that band: give the stream's own ") +
           "--rate HZ, --format (s16le, s16be, f32le or u8) and --channels N (2 for stereo)";
}

std::string datagrams_lost_text(uint64_t lost) {
    return std::to_string(lost) + (lost == 1 ? " datagram was" : " datagrams were") +
           " lost: they came faster than they were read and filled the socket's buffer; send them at the pace of "
           "the signal (or raise net.core.rmem_max)";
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
