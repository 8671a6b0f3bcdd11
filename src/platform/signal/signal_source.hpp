#pragma once
// Where the edges of reception come from: the built-in demo transmitter, a
// recording, a stream of audio (a pipe, UDP datagrams), the sound card, the
// serial zero-crossing interface, or silence.
// Every source speaks in instants on the program's one timeline of timer ticks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/signal/hf_channel.hpp"

// How an audio source finds its edges. The receiver's detector is the
// interface's: an elliptic band-pass over the fax band. The decoder's has
// wider, linear-phase band-passes whose transient stays within a fine pixel,
// so that the edges can be read for sub-pixel detail: the widest where the
// noise lets it.
enum class Detector : uint8_t { receiver, decoder };

// What a stream of audio looked like so far, for a user told that no fax was in it.
struct StreamLook {
    uint64_t frames = 0;
    double rms_dbfs = 0;           // of the channel read; -inf for silence
    double strongest_hz = 0;       // the peak of its spectrum, as the samples were read
    double fax_band_share = 0;     // of its energy, 0 to 1, between FAX_BAND_LOW_HZ and FAX_BAND_HIGH_HZ
    uint64_t datagrams_lost = 0;   // dropped by a full socket buffer before they were read
    bool raw = false;              // laid out by --rate, --format and --channels, not by a header
    static constexpr double FAX_BAND_LOW_HZ = 1500;
    static constexpr double FAX_BAND_HIGH_HZ = 2300;
};

class SignalSource {
public:
    virtual ~SignalSource() = default;
    // The timing runs from set_running(true, t) to set_running(false, t): a recording plays
    // only while it runs and pauses when it stops; the demo and live sources run on
    // regardless; the serial port has RTS on and DTR off while it runs, restored after.
    virtual void set_running(bool running, Ticks now) = 0;
    // Appends every edge instant t with from < t <= until (timeline ticks), in order.
    // Only asked while running; from is the previous until (or the start time).
    virtual void edges_until(Ticks until, std::vector<Ticks>& out) = 0;
    // How far the source can serve (live audio: what has been captured); max() if any time.
    virtual Ticks available_until() = 0;
    // Live sources pace the window host by their own clock.
    virtual bool live() const = 0;
    // When the signal at timeline instant t was on the air, on the host's
    // clock: t itself, but for a source whose timeline runs on its own sample
    // clock and learns how that clock stands to the host's as it goes.
    virtual double on_air_at(double t) { return t; }
    // The host time by which the source can serve up to `until`, for a wait
    // that sleeps instead of asking again: 0 when it can at once.
    virtual Ticks ready_at(Ticks until) { return until <= available_until() ? 0 : until; }
    // The end of the signal that is on at time t: the demo's transmission in progress at t;
    // a recording: the time its last sample plays (nullopt while paused); a stream: the
    // time its last sample plays once it has ended, nullopt before; live: nullopt.
    virtual std::optional<Ticks> signal_end_after(Ticks t) = 0;
    // A stream's look so far; nullopt for the other sources.
    virtual std::optional<StreamLook> stream_look() { return std::nullopt; }
    // A live source that gives nothing: no samples for a while, or only
    // samples of zero (a muted capture, a sender gone quiet). From any thread.
    virtual bool gives_nothing() { return false; }
};

// How long a live source may give nothing before it counts as giving nothing.
constexpr double NOTHING_AFTER_SECONDS = 2.0;

// The COM port (1..4) that "serial" without a device listens on, asked each time
// the timing starts, so a port chosen in the setup utility takes effect.
using ComPortSetting = std::function<unsigned()>;

// What follows "demo:": LPM, then in any order snr=DB, ppm=N and the channel's
// fading=quiet|moderate|disturbed|flutter|DELAY_MS/SPREAD_HZ, offset=HZ,
// carrier=HZ/DB and static=PER_S/DB.
struct DemoSettings {
    uint16_t lpm = 120;
    std::optional<double> snr_db;  // white noise at this SNR in a 3 kHz band
    int32_t clock_ppm = 0;         // the station's clock this far fast (slow when negative)
    demo::Channel channel;
};
// Empty when the text is in good form (settings then hold it), else what is wrong.
std::string parse_demo_settings(std::string_view text, DemoSettings& settings);

// How the samples of a stream without a header (standard input, UDP) are laid
// out, and which channel of a recording or a stream carries the fax.
enum class SampleFormat : uint8_t { s16le, s16be, f32le, u8 };
struct AudioLayout {
    uint32_t rate_hz = 48000;
    SampleFormat format = SampleFormat::s16le;
    uint16_t channels = 1;
    std::optional<uint16_t> channel;  // counted from 1; nullopt: the one that carries the fax
};
// "s16le", "s16be", "f32le" or "u8".
std::optional<SampleFormat> sample_format_named(std::string_view name);
std::string sample_format_name(SampleFormat format);
constexpr uint16_t MAX_CHANNELS = 64;
// What a stream looked like, for a user told that no fax was in it: read how
// (for raw samples), its level, where its energy lay, and, for raw samples,
// the options that read it otherwise. One clause of a line.
std::string stream_look_text(const StreamLook& look, const AudioLayout& layout);
// Datagrams lost to a full socket buffer, and what to do about it.
std::string datagrams_lost_text(uint64_t lost);
// The value of "--rate", "--format", "--channels" or "--channel" into layout:
// empty, or what is wrong with it in one line.
std::string take_audio_option(std::string_view option, std::string_view value, AudioLayout& layout);

// Opens "demo[:LPM[:OPTION]...]" (see DemoSettings), "file:PATH", "stdin", "udp:[HOST:]PORT", "audio[:NAME]",
// "serial[:DEVICE]" (the form is already checked). On failure: nullptr and one-line
// reason in error. Without a com_port setting, "serial" means COM2.
std::unique_ptr<SignalSource> open_signal_source(const std::string& source_text, std::string& error,
                                                 ComPortSetting com_port = {}, Detector detector = Detector::receiver,
                                                 const AudioLayout& layout = {});
// No --input: the sound card, or silence (with a one-line notice in notice) when none.
std::unique_ptr<SignalSource> open_default_source(std::string& notice);
std::unique_ptr<SignalSource> make_silent_source();

// The sources one by one; each returns nullptr with the reason in error.
std::unique_ptr<SignalSource> make_demo_source(const DemoSettings& settings, Detector detector = Detector::receiver);
// A path that is not a plain file (a named pipe, a device) is read as a stream.
std::unique_ptr<SignalSource> make_file_source(const std::string& path, std::string& error,
                                               Detector detector = Detector::receiver, const AudioLayout& layout = {});
// Raw samples as `layout` says, or any recording libsndfile recognises by its header.
std::unique_ptr<SignalSource> make_stdin_source(const AudioLayout& layout, Detector detector, std::string& error);
// "PORT" on localhost, or "HOST:PORT" ("[ADDRESS]:PORT" for IPv6): raw samples, one datagram after another.
std::unique_ptr<SignalSource> make_udp_source(const std::string& address, const AudioLayout& layout, Detector detector,
                                              std::string& error);
// name empty: the default capture device.
std::unique_ptr<SignalSource> make_audio_source(const std::string& name, std::string& error,
                                                Detector detector = Detector::receiver);
// The sound card's capture devices by the names that "audio:NAME" takes;
// false with the reason when the sound system cannot be asked.
bool list_capture_devices(std::vector<std::string>& names, std::string& error);
// "audio:NAME, audio:OTHER", for a line that lists them.
std::string capture_devices_text(const std::vector<std::string>& names);
// device empty: /dev/ttyS0..3 for the COM port that com_port gives (COM2 without one).
std::unique_ptr<SignalSource> make_serial_source(const std::string& device, ComPortSetting com_port,
                                                 std::string& error);

// The serial device of COM1..COM4.
std::string com_port_device(unsigned com_port);
