#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/signal/private/capture_clock.hpp"
#include "platform/signal/private/edge_queue.hpp"
#include "platform/host/private/monotonic_clock.hpp"
#include "platform/host/private/sdl_audio.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace {

constexpr int CAPTURE_RATE_HZ = 48000;
constexpr Uint16 CAPTURE_BUFFER_SAMPLES = 1024;
// While nobody listens only the latest few seconds are kept.
constexpr size_t IDLE_KEEP_SAMPLES = 2 * CAPTURE_RATE_HZ;
constexpr uint64_t SETTLE_SAMPLES = CAPTURE_RATE_HZ / 20;
// A capture overdue by its own cadence comes any moment: a wait for it is this
// short. One overdue by this many buffers has stopped, and is asked again a
// buffer's length later.
constexpr Ticks OVERDUE_WAIT = ticks_from_ms(1);
constexpr Ticks STALLED_AFTER_BUFFERS = 4;

// The sound card input. The capture thread queues what arrives; the detector
// runs over it when edges are asked for. Sample i of the capture plays at the
// timeline time the capture started plus i sample periods: from when its
// first buffer came, less that buffer's length, for a device may take
// seconds to start (an idle sound server does). When each sample was truly
// on the air, the capture clock tells from all the buffers since.
class AudioSource : public SignalSource {
public:
    explicit AudioSource(Detector detector) : kind_(detector) {}

    bool open(const std::string& name, std::string& error) {
        SDL_AudioSpec obtained{};
        device_ = open_audio_device(name.empty() ? nullptr : name.c_str(), true,
                                    {CAPTURE_RATE_HZ, AUDIO_F32SYS, CAPTURE_BUFFER_SAMPLES, &AudioSource::captured, this},
                                    0, obtained, error);
        if (device_ == 0) {
            return false;
        }
        rate_ = static_cast<uint32_t>(obtained.freq);
        detector_ = make_detector(rate_, 0, kind_);
        clock_ = make_capture_clock(rate_);
        capture_start_ = monotonic_ticks();
        last_capture_at_ = capture_start_;  // a device may take seconds to start: it gives nothing only after them
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    ~AudioSource() override {
        close_audio_device(device_);
    }

    void set_running(bool running, Ticks now) override {
        running_ = running;
        if (!running) {
            return;
        }
        edges_.restart(now);
        const std::lock_guard lock(mutex_);
        const uint64_t first = first_sample_at(now > capture_start_ ? now - capture_start_ : 0, rate_);
        const uint64_t listen_from = first > SETTLE_SAMPLES ? first - SETTLE_SAMPLES : 0;
        while (!queue_.empty() && queue_first_ < listen_from) {
            queue_.pop_front();
            ++queue_first_;
        }
        if (detector_.next_sample != queue_first_) {
            detector_ = make_detector(rate_, queue_first_, kind_);
        }
    }

    void edges_until(Ticks until, std::vector<Ticks>& out) override {
        if (!running_) {
            return;
        }
        Ticks start = 0;
        {
            const std::lock_guard lock(mutex_);
            arrived_.assign(queue_.begin(), queue_.end());
            queue_first_ += queue_.size();
            queue_.clear();
            start = capture_start_;
        }
        std::vector<Ticks>& found = edges_.found();
        const size_t from = found.size();
        find_edges(detector_, arrived_, found);
        for (size_t i = from; i < found.size(); ++i) {
            found[i] += start;
        }
        edges_.deliver_until(until, out);
    }

    Ticks available_until() override {
        const std::lock_guard lock(mutex_);
        return captured_until();
    }

    // The capture comes a buffer at a time, a buffer's length apart: the one
    // that holds `until` is due that many buffers after the last one came.
    Ticks ready_at(Ticks until) override {
        const std::lock_guard lock(mutex_);
        const Ticks have = captured_until();
        if (until <= have) {
            return 0;
        }
        const Ticks now = monotonic_ticks();
        if (buffer_ticks_ == 0) {
            return now + OVERDUE_WAIT;
        }
        const Ticks buffers = (until - have + buffer_ticks_ - 1) / buffer_ticks_;
        const Ticks due = last_capture_at_ + buffers * buffer_ticks_;
        if (due > now + OVERDUE_WAIT) {
            return due;
        }
        // Overdue: the buffer comes any moment, unless the capture has stopped.
        const bool stalled = now - std::min(now, due) >= STALLED_AFTER_BUFFERS * buffer_ticks_;
        return now + (stalled ? buffer_ticks_ : OVERDUE_WAIT);
    }

    double on_air_at(double t) override {
        const std::lock_guard lock(mutex_);
        if (captured_ == 0) {
            return t;
        }
        const double sample = (t - static_cast<double>(capture_start_)) * rate_ / PIT_CLOCK;
        return sample_taken_at(clock_, sample);
    }

    bool live() const override { return true; }
    std::optional<Ticks> signal_end_after(Ticks) override { return std::nullopt; }

    bool gives_nothing() override {
        const std::lock_guard lock(mutex_);
        const auto nothing_samples = static_cast<uint64_t>(NOTHING_AFTER_SECONDS * rate_);
        const Ticks since = monotonic_ticks() - std::min(monotonic_ticks(), last_capture_at_);
        return zero_samples_ >= nothing_samples || since > static_cast<Ticks>(NOTHING_AFTER_SECONDS * PIT_CLOCK);
    }

private:
    Ticks captured_until() const {
        return captured_ == 0 ? capture_start_ : capture_start_ + tick_of_sample(captured_ - 1, rate_);
    }

    static void SDLCALL captured(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<AudioSource*>(userdata);
        const auto* samples = reinterpret_cast<const float*>(stream);
        const size_t count = static_cast<size_t>(length) / sizeof(float);
        const Ticks now = monotonic_ticks();
        const std::lock_guard lock(self->mutex_);
        self->buffer_ticks_ = tick_of_sample(count, self->rate_);
        if (self->captured_ == 0) {
            self->capture_start_ = now - std::min(now, self->buffer_ticks_);
        }
        self->queue_.insert(self->queue_.end(), samples, samples + count);
        const auto heard = std::find_if(std::make_reverse_iterator(samples + count), std::make_reverse_iterator(samples),
                                        [](float sample) { return sample != 0.0f; });
        const auto zeros = static_cast<uint64_t>(heard - std::make_reverse_iterator(samples + count));
        self->zero_samples_ = zeros == count ? self->zero_samples_ + count : zeros;
        self->captured_ += count;
        self->last_capture_at_ = now;
        note_buffer(self->clock_, self->captured_, now);
        if (!self->running_ && self->queue_.size() > IDLE_KEEP_SAMPLES) {
            const size_t dropped = self->queue_.size() - IDLE_KEEP_SAMPLES;
            self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<std::ptrdiff_t>(dropped));
            self->queue_first_ += dropped;
        }
    }

    SDL_AudioDeviceID device_ = 0;
    uint32_t rate_ = CAPTURE_RATE_HZ;
    std::atomic<bool> running_ = false;

    std::mutex mutex_;  // guards the eight below, shared with the capture thread
    Ticks capture_start_ = 0;  // on the host's clock: at the open, then from the first buffer
    std::deque<float> queue_;
    uint64_t queue_first_ = 0;  // capture index of the queue's front
    uint64_t captured_ = 0;
    Ticks last_capture_at_ = 0;  // on the host's clock
    Ticks buffer_ticks_ = 0;     // the length of the last buffer captured
    uint64_t zero_samples_ = 0;  // since the last one that was not zero
    CaptureClock clock_;

    Detector kind_;
    DetectorState detector_;
    std::vector<float> arrived_;
    EdgeQueue edges_;  // in timeline time
};

}  // namespace

std::string capture_devices_text(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + ("audio:" + name);
    }
    return text;
}

bool list_capture_devices(std::vector<std::string>& names, std::string& error) {
    return capture_device_names(names, error);
}

std::unique_ptr<SignalSource> make_audio_source(const std::string& name, std::string& error, Detector detector) {
    if (!name.empty()) {
        std::vector<std::string> names;
        std::string reason;
        const bool listed = capture_device_names(names, reason);
        if (listed && std::find(names.begin(), names.end(), name) == names.end()) {
            error = names.empty() ? "no capture device of that name, and none at all"
                                  : "no capture device of that name; the capture devices: " + capture_devices_text(names);
            return nullptr;
        }
    }
    auto source = std::make_unique<AudioSource>(detector);
    if (!source->open(name, error)) {
        return nullptr;
    }
    return source;
}
