#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/private/monotonic_clock.hpp"
#include "platform/pc/number_text.hpp"
#include "platform/signal/private/byte_stream.hpp"
#include "platform/signal/private/capture_clock.hpp"
#include "platform/signal/private/channel_detector.hpp"
#include "platform/signal/private/stream_frames.hpp"
#include "platform/signal/private/stream_look.hpp"
#include "platform/signal/private/reading_interrupt.hpp"
#include "platform/signal/private/stream_source.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/unpaced_reading.hpp"

namespace {

constexpr size_t READ_FRAMES = 4096;
// A pipe that runs ahead of the listener is held back here (the writer waits),
// beyond the most the decoder asks for at once.
constexpr double AHEAD_SECONDS = 30.0;
// While nobody listens, only the latest seconds are kept, as the sound card does;
// a listener that comes back starts this long before its time.
constexpr double IDLE_KEEP_SECONDS = 2.0;
constexpr double SETTLE_SECONDS = 0.05;
// Datagrams that stop for this long are a sender gone quiet: from then its
// silence fills the time, so that a chart still ends and --duration still runs out.
constexpr int QUIET_MS = 1000;
// Room in the socket for bursts of datagrams while the reader is busy.
constexpr int SOCKET_BUFFER_BYTES = 4 << 20;
constexpr std::string_view LOCALHOST = "127.0.0.1";

Ticks seconds_ticks(double seconds) { return static_cast<Ticks>(seconds * PIT_CLOCK); }

// Audio that arrives as it comes: standard input, a named pipe, UDP datagrams.
// A reader thread waits for it and runs the detector; the timeline takes the
// edges up to what has come. Sample i plays at the time the timing first
// started plus i sample periods, so a pipe gives its whole signal as a file
// would; datagrams start from the one that came last, being on the air. When
// a sample was on the air is told by when it came, for datagrams and for a
// pipe that comes at the pace of the air.
class StreamSource : public SignalSource {
public:
    StreamSource(std::unique_ptr<ByteStream> bytes, std::unique_ptr<StreamFrames> frames, Detector kind,
                 std::optional<uint16_t> channel, bool datagrams)
        : bytes_(std::move(bytes)),
          frames_(std::move(frames)),
          rate_(frames_->rate_hz()),
          detector_(rate_, frames_->channels(), kind, channel ? std::optional<unsigned>(*channel - 1u) : std::nullopt),
          datagrams_(datagrams),
          arrivals_(make_capture_clock(rate_)),
          look_meter_(rate_, frames_->channels(), channel ? *channel - 1u : 0u) {
        reader_ = std::thread([this] { read_all(); });
    }

    ~StreamSource() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        bytes_->stop();
        reader_.join();
    }

    void set_running(bool running, Ticks now) override {
        const std::lock_guard lock(mutex_);
        if (running && !running_) {
            if (!started_) {
                started_ = true;
                const Ticks skipped = datagrams_ ? done_ticks() : 0;
                offset_ = static_cast<int64_t>(now) - static_cast<int64_t>(skipped);
                delivered_ = skipped;
            } else {
                const int64_t stream_now = static_cast<int64_t>(now) - offset_;
                const int64_t listen_from = stream_now - static_cast<int64_t>(seconds_ticks(SETTLE_SECONDS));
                delivered_ = std::max(delivered_, static_cast<Ticks>(std::max<int64_t>(listen_from, 0)));
            }
        }
        running_ = running;
        room_.notify_all();
    }

    void edges_until(Ticks until, std::vector<Ticks>& out) override {
        const std::lock_guard lock(mutex_);
        const int64_t stream_until = static_cast<int64_t>(until) - offset_;
        if (!running_ || stream_until <= 0) {
            return;
        }
        while (!edges_.empty() && static_cast<int64_t>(edges_.front()) <= stream_until) {
            if (edges_.front() > delivered_) {
                out.push_back(static_cast<Ticks>(static_cast<int64_t>(edges_.front()) + offset_));
            }
            edges_.pop_front();
        }
        delivered_ = std::max(delivered_, static_cast<Ticks>(stream_until));
        room_.notify_all();
    }

    Ticks available_until() override {
        const std::lock_guard lock(mutex_);
        const int64_t done = frames_done_ > 0 ? static_cast<int64_t>(done_ticks()) - 1 : 0;
        return started_ ? static_cast<Ticks>(std::max<int64_t>(done + offset_, 0)) : 0;
    }

    double on_air_at(double t) override {
        const std::lock_guard lock(mutex_);
        // A pipe may come from a file, read as fast as it goes: its own time holds.
        if (arrivals_.lines.empty() || !started_ || (!datagrams_ && !keeps_pace(arrivals_))) {
            return t;
        }
        // Datagrams sent faster than the air may run ahead; their time does not.
        const double taken = sample_taken_at(arrivals_, (t - static_cast<double>(offset_)) * rate_ / PIT_CLOCK);
        return datagrams_ ? std::min(taken, static_cast<double>(monotonic_ticks())) : taken;
    }

    bool live() const override { return true; }

    std::optional<Ticks> signal_end_after(Ticks) override {
        const std::lock_guard lock(mutex_);
        if (!ended_ || !started_) {
            return std::nullopt;
        }
        // A stream that ended before its first frame ends where it began.
        const int64_t last = frames_done_ > 0 ? static_cast<int64_t>(tick_of_sample(frames_done_ - 1, rate_)) : 0;
        return static_cast<Ticks>(std::max<int64_t>(last + offset_, 0));
    }

    bool gives_nothing() override {
        const auto nothing_frames = static_cast<uint64_t>(NOTHING_AFTER_SECONDS * rate_);
        if (sender_quiet_.load()) {
            return true;
        }
        const std::lock_guard lock(look_mutex_);
        if (look_meter_.frames() == 0) {
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - opened_;
            return waited.count() > NOTHING_AFTER_SECONDS;
        }
        return look_meter_.zero_frames() >= nothing_frames;
    }

    std::optional<StreamLook> stream_look() override {
        const std::lock_guard lock(look_mutex_);
        StreamLook look = look_meter_.look();
        look.datagrams_lost = bytes_->datagrams_lost();
        look.raw = frames_->raw();
        return look;
    }

private:
    Ticks done_ticks() const { return tick_of_sample(frames_done_, rate_); }

    // A pipe waits for the listener; datagrams cannot wait, and nobody holds
    // back a stream whose listener has gone.
    bool held_back() const {
        const bool listening = running_ || !started_;
        return !datagrams_ && listening && done_ticks() > delivered_ + seconds_ticks(AHEAD_SECONDS);
    }

    void forget_while_idle() {
        if (running_ || (!started_ && !datagrams_)) {
            return;
        }
        const Ticks keep = seconds_ticks(IDLE_KEEP_SECONDS);
        const Ticks keep_from = done_ticks() > keep ? done_ticks() - keep : 0;
        while (!edges_.empty() && edges_.front() < keep_from) {
            edges_.pop_front();
        }
    }

    // The silence a quiet sender owes since it was last heard (or since the
    // listening began), beyond what was put in for it already: counted from
    // then and not from its first datagram, so that a sender that ran ahead of
    // the clock and stopped is still heard to stop.
    uint64_t frames_missed(std::chrono::steady_clock::time_point last_heard, uint64_t silence_put) const {
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - last_heard;
        const auto due = static_cast<uint64_t>(std::max(since.count(), 0.0) * rate_);
        return due > silence_put ? due - silence_put : 0;
    }

    void hand_over(const std::vector<Ticks>& found, uint64_t frames_heard, uint64_t& frames_timed, Ticks came) {
        const std::lock_guard lock(mutex_);
        edges_.insert(edges_.end(), found.begin(), found.end());
        frames_done_ = detector_.frames_done();
        if (frames_heard > frames_timed) {
            note_buffer(arrivals_, frames_heard, came);
            frames_timed = frames_heard;
        }
    }

    // A quiet sender's silence is put in a piece at a time, each handed over
    // at once: a stop or an interrupt is heard between pieces, and a listener
    // slower than the air is given no more than it can take; the rest stays
    // owed, so its time still runs with the clock.
    bool silence_wanted() {
        const std::lock_guard lock(mutex_);
        const bool listener_behind = running_ && done_ticks() > delivered_ + seconds_ticks(AHEAD_SECONDS);
        return !stopping_ && !reading_interrupted() && !listener_behind;
    }

    void read_all() {
        const size_t channels = frames_->channels();
        std::vector<float> frames(READ_FRAMES * channels);
        std::vector<Ticks> found;
        // Time passes from the start, as silence, though no datagram ever comes.
        auto last_heard = std::chrono::steady_clock::now();
        uint64_t silence_put = 0;   // since last_heard
        uint64_t frames_heard = 0;  // silence put in for a quiet sender included
        uint64_t frames_timed = 0;
        for (;;) {
            const size_t got = frames_->read(frames);
            const Ticks came = monotonic_ticks();
            const bool over = bytes_->ended() || frames_->finished();
            found.clear();
            sender_quiet_.store(got == 0 && !over && datagrams_);
            if (got > 0) {
                last_heard = std::chrono::steady_clock::now();
                silence_put = 0;
                frames_heard += got;
                const std::span<const float> heard(frames.data(), got * channels);
                detector_.find_edges(heard, found);
                const std::lock_guard lock(look_mutex_);
                look_meter_.take(heard);
            } else if (!over && datagrams_) {
                for (uint64_t missed = frames_missed(last_heard, silence_put); missed > 0 && silence_wanted();) {
                    const auto count = static_cast<size_t>(std::min<uint64_t>(missed, READ_FRAMES));
                    std::fill_n(frames.begin(), count * channels, 0.0f);
                    found.clear();
                    detector_.find_edges(std::span<const float>(frames.data(), count * channels), found);
                    frames_heard += count;
                    silence_put += count;
                    missed -= count;
                    hand_over(found, frames_heard, frames_timed, came);
                }
                found.clear();
            } else if (over) {
                detector_.finish(found);
            }
            hand_over(found, frames_heard, frames_timed, came);
            std::unique_lock lock(mutex_);
            if (got == 0 && over) {
                ended_ = true;
                return;
            }
            forget_while_idle();
            room_.wait(lock, [this] { return stopping_ || !held_back(); });
            if (stopping_) {
                return;
            }
        }
    }

    std::unique_ptr<ByteStream> bytes_;
    std::unique_ptr<StreamFrames> frames_;
    uint32_t rate_;
    ChannelDetector detector_;  // the reader's alone
    bool datagrams_;
    std::thread reader_;

    std::mutex mutex_;  // guards what follows, shared with the reader
    std::condition_variable room_;
    std::deque<Ticks> edges_;  // in stream time: ticks from the first sample
    uint64_t frames_done_ = 0;
    bool ended_ = false;
    bool stopping_ = false;
    bool running_ = false;
    bool started_ = false;
    int64_t offset_ = 0;     // timeline time minus stream time, once started
    Ticks delivered_ = 0;    // stream time given up to
    CaptureClock arrivals_;  // of the frames read, and of the silence put in for a quiet sender
    const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
    std::atomic<bool> sender_quiet_ = false;  // datagrams stopped coming a while ago
    // Apart from the rest, so that the listener never waits for a measurement.
    std::mutex look_mutex_;
    LookMeter look_meter_;  // of the frames read, not of the silence put in
};

std::unique_ptr<SignalSource> stream_source(int fd, bool datagrams, const AudioLayout& layout, Detector kind,
                                            std::string& error) {
    auto bytes = std::make_unique<ByteStream>(fd, datagrams, datagrams ? QUIET_MS : 0);
    std::unique_ptr<StreamFrames> frames;
    {
        const InterruptWhileOpening interrupt;
        frames = open_stream_frames(*bytes, layout, !datagrams, error);
    }
    if (!frames) {
        return nullptr;
    }
    return std::make_unique<StreamSource>(std::move(bytes), std::move(frames), kind, layout.channel, datagrams);
}

// As far as allowed: beyond the system's limit only a privileged process may
// go, and an unprivileged one gets that limit instead.
void raise_socket_buffer(int fd) {
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &SOCKET_BUFFER_BYTES, sizeof SOCKET_BUFFER_BYTES) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SOCKET_BUFFER_BYTES, sizeof SOCKET_BUFFER_BYTES);
    }
}

struct UdpAddress {
    std::string host;
    std::string port;
};

// "PORT", "HOST:PORT" or "[ADDRESS]:PORT"; empty host when the form is wrong.
UdpAddress udp_address(std::string_view text) {
    const size_t colon = text.rfind(':');
    UdpAddress address{std::string(LOCALHOST), std::string(text)};
    if (colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        address = {std::string(host), std::string(text.substr(colon + 1))};
    }
    const std::optional<unsigned> port = number_in_range<unsigned>(address.port, 1, 65535);
    if (!port || address.host.empty() || address.port.starts_with('+')) {
        address.host.clear();
    }
    return address;
}

}  // namespace

std::unique_ptr<SignalSource> make_stdin_source(const AudioLayout& layout, Detector detector, std::string& error) {
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0) {
        error = "no standard input: send the audio through a pipe";
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "standard input is a directory, not a recording";
        return nullptr;
    }
    if (isatty(STDIN_FILENO)) {
        error = "standard input is a terminal: send the audio through a pipe";
        return nullptr;
    }
    return stream_source(STDIN_FILENO, false, layout, detector, error);
}

std::unique_ptr<SignalSource> make_stream_file_source(const std::string& path, const AudioLayout& layout,
                                                      Detector detector, std::string& error) {
    // Without O_NONBLOCK a named pipe's open waits for a writer, deaf to an interrupt.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return stream_source(fd, false, layout, detector, error);
}

std::unique_ptr<SignalSource> make_udp_source(const std::string& address_text, const AudioLayout& layout,
                                              Detector detector, std::string& error) {
    const UdpAddress address = udp_address(address_text);
    if (address.host.empty()) {
        error = "expected udp:PORT or udp:HOST:PORT, the port from 1 to 65535";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int fault = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); fault != 0) {
        error = address.host + ": " + gai_strerror(fault);
        return nullptr;
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const bool bound = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    error = bound ? "" : std::strerror(errno);
    freeaddrinfo(found);
    if (!bound) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    raise_socket_buffer(fd);
    // Each read then tells how many datagrams the full buffer dropped.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    return stream_source(fd, true, layout, detector, error);
}
