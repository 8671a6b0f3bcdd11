/*
 * Turns a source text such as "demo:120:snr=20" into a signal source. open_signal_source splits
 * the text at its first colon, hands the rest to the maker for that kind and, on failure, returns
 * null with an error that begins with the text itself. open_default_source falls back from the
 * sound card to a source without edges and leaves a notice. Failure reasons pass through
 * tidy_reason so that they fit into one line of a message.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/demo_transmitter.hpp"
#include "platform/signal_source.hpp"

namespace {

// No input at all: the timing runs, no edge ever comes.
class SilentSource : public SignalSource {
public:
    void set_running(bool, Ticks) override {}
    void edges_until(Ticks, std::vector<Ticks>&) override {}
    // The latest instant there is: silence is known for all time to come.
    Ticks available_until() override { return std::numeric_limits<Ticks>::max(); }
    bool live() const override { return false; }
    std::optional<Ticks> signal_end_after(Ticks) override { return std::nullopt; }
};

constexpr std::string_view SNR_PREFIX = "snr=";

// Library messages as one plain clause: "System error : No such file or
// directory." becomes "No such file or directory".
std::string tidy_reason(std::string reason) {
    constexpr std::string_view SYSTEM_ERROR = "System error : ";
    if (reason.starts_with(SYSTEM_ERROR)) {
        reason.erase(0, SYSTEM_ERROR.size());
    }
    // Stops, newlines and blanks go in any order and number; a reason made of nothing else ends up
    // empty.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    // The whole text must be the number: "120x" fails because `end` stops at the x, and 70000 is
    // out of range for a 16-bit value. `value` may be overwritten even when the result is false.
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc() && end == text.data() + text.size();
}

// "demo", "demo:LPM" or "demo:LPM:snr=DB", after the "demo".
std::unique_ptr<SignalSource> open_demo(std::string_view options, std::string& error) {
    uint16_t lpm = DEMO_DEFAULT_LPM;
    std::optional<double> snr_db;
    if (!options.empty()) {
        const std::string_view lpm_text = options.substr(0, options.find(':'));
        if (!parse_number(lpm_text, lpm) || !is_demo_lpm(lpm)) {
            error = "the speed must be 60, 90, 120, 180 or 240 lines per minute";
            return nullptr;
        }
        // True once a colon follows the speed, and then a noise part must come too: "120:" is
        // refused, while "120" leaves snr_db unset.
        if (lpm_text.size() < options.size()) {
            const std::string_view snr_text = options.substr(lpm_text.size() + 1);
            double value = 0.0;
            // from_chars reads "inf" and "nan" as numbers, so finiteness is checked apart.
            if (!snr_text.starts_with(SNR_PREFIX) || !parse_number(snr_text.substr(SNR_PREFIX.size()), value) ||
                !std::isfinite(value)) {
                error = "the noise is given as snr=DB";
                return nullptr;
            }
            snr_db = value;
        }
    }
    return make_demo_source(lpm, snr_db);
}

}  // namespace

std::unique_ptr<SignalSource> make_silent_source() { return std::make_unique<SilentSource>(); }

std::unique_ptr<SignalSource> open_signal_source(const std::string& source_text, std::string& error,
                                                 ComPortSetting com_port) {
    const std::string_view whole = source_text;
    // Later colons belong to the argument, which keeps a path with a colon in it whole.
    const size_t colon = whole.find(':');
    const std::string_view kind = whole.substr(0, colon);
    const std::string argument = colon == std::string_view::npos ? std::string() : source_text.substr(colon + 1);
    std::string reason;
    std::unique_ptr<SignalSource> source;
    if (kind == "demo") {
        source = open_demo(argument, reason);
    } else if (kind == "file") {
        source = make_file_source(argument, reason);
    } else if (kind == "audio") {
        source = make_audio_source(argument, reason);
    } else if (kind == "serial") {
        source = make_serial_source(argument, std::move(com_port), reason);
    } else {
        reason = "no such source (demo, file, audio or serial)";
    }
    if (!source) {
        error = source_text + ": " + tidy_reason(reason);
    }
    return source;
}

std::unique_ptr<SignalSource> open_default_source(std::string& notice) {
    std::string reason;
    if (auto source = make_audio_source("", reason)) {
        return source;
    }
    notice = "No sound card input (" + tidy_reason(reason) + "): receiving silence.";
    return make_silent_source();
}
