#include <filesystem>
#include <limits>
#include <optional>

#include <sndfile.h>

#include "platform/signal/private/channel_detector.hpp"
#include "platform/signal/private/edge_queue.hpp"
#include "platform/signal/private/stream_source.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace {

constexpr sf_count_t READ_FRAMES = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Whether the recording holds frame `index`: read afresh, since a decoder that
// failed to seek may not read again.
bool holds_frame(const std::string& path, sf_count_t index) {
    SF_INFO info{};
    const SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    std::vector<float> frame(static_cast<size_t>(std::max(info.channels, 1)));
    return file && sf_seek(file.get(), index, SEEK_SET) == index && sf_readf_float(file.get(), frame.data(), 1) == 1;
}

// How many of the frames its header claims a recording really holds. A cut
// file, or a header that lies, claims more: the frames that are there are
// found by halving, a few dozen reads for days of audio.
sf_count_t frames_held(const std::string& path, sf_count_t claimed) {
    if (holds_frame(path, claimed - 1)) {
        return claimed;
    }
    sf_count_t held = 0;  // frames [0, held) are there, frame `beyond` is not
    sf_count_t beyond = claimed - 1;
    while (beyond - held > 0) {
        const sf_count_t middle = held + (beyond - held) / 2;
        if (holds_frame(path, middle)) {
            held = middle + 1;
        } else {
            beyond = middle;
        }
    }
    return held;
}

// A recording through the zero-crossing detector. It plays only while the
// timing runs: its own time maps onto the timeline by an offset that each
// start sets anew, so a pause leaves a gap and loses nothing.
class FileSource : public SignalSource {
public:
    FileSource(SndfilePtr file, const SF_INFO& info, sf_count_t frames, Detector kind, std::optional<uint16_t> channel)
        : file_(std::move(file)),
          info_(info),
          frames_(static_cast<uint64_t>(frames)),
          detector_(static_cast<uint32_t>(info.samplerate), static_cast<unsigned>(info.channels), kind,
                    channel ? std::optional<unsigned>(*channel - 1u) : std::nullopt),
          block_(static_cast<size_t>(READ_FRAMES * info.channels)) {}

    void set_running(bool running, Ticks now) override {
        if (running == running_) {
            return;
        }
        running_ = running;
        const auto timeline_now = static_cast<int64_t>(now);
        if (running) {
            offset_ = timeline_now - static_cast<int64_t>(edges_.delivered_until());
        } else if (timeline_now - offset_ > static_cast<int64_t>(edges_.delivered_until())) {
            edges_.set_delivered_until(static_cast<Ticks>(timeline_now - offset_));
        }
    }

    void edges_until(Ticks until, std::vector<Ticks>& out) override {
        const int64_t recording_until = static_cast<int64_t>(until) - offset_;
        if (!running_ || recording_until <= static_cast<int64_t>(edges_.delivered_until())) {
            return;
        }
        const auto limit = static_cast<Ticks>(recording_until);
        read_until(first_sample_at(limit + 1, rate()));
        edges_.deliver_until(limit, out, offset_);
    }

    Ticks available_until() override { return std::numeric_limits<Ticks>::max(); }
    bool live() const override { return false; }

    std::optional<Ticks> signal_end_after(Ticks) override {
        if (!running_) {
            return std::nullopt;
        }
        const Ticks last_sample = tick_of_sample(frames_ - 1, rate());
        return static_cast<Ticks>(static_cast<int64_t>(last_sample) + offset_);
    }

private:
    uint32_t rate() const { return static_cast<uint32_t>(info_.samplerate); }

    // Feeds the detector until every edge before recording sample `end` is
    // found, or to the end of the file. It reads whole blocks ahead: the edges
    // found past `end` wait in the queue, and the detector gives the same
    // edges however the audio is cut.
    void read_until(uint64_t end) {
        while (!at_end_ && detector_.frames_done() < end) {
            const sf_count_t got = sf_readf_float(file_.get(), block_.data(), READ_FRAMES);
            if (got <= 0) {
                detector_.finish(edges_.found());
                // The recording ends where its frames do, whatever was counted before.
                frames_ = std::max<uint64_t>(std::min(frames_, detector_.frames_done()), 1);
                at_end_ = true;
                return;
            }
            detector_.find_edges(std::span<const float>(block_.data(), static_cast<size_t>(got * info_.channels)),
                                 edges_.found());
        }
    }

    SndfilePtr file_;
    SF_INFO info_;
    uint64_t frames_;  // the frames the recording holds, as far as is known
    ChannelDetector detector_;
    std::vector<float> block_;
    bool at_end_ = false;
    EdgeQueue edges_;  // in recording time; delivered up to where the recording has played
    bool running_ = false;
    int64_t offset_ = 0;       // timeline time minus recording time while running
};

}  // namespace

std::unique_ptr<SignalSource> make_file_source(const std::string& path, std::string& error, Detector detector,
                                               const AudioLayout& layout) {
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed)) {
        error = "a directory, not a recording";
        return nullptr;
    }
    if (std::filesystem::exists(path, failed) && !std::filesystem::is_regular_file(path, failed)) {
        return make_stream_file_source(path, layout, detector, error);
    }
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    error = audio_shape_fault(static_cast<uint32_t>(std::max(info.samplerate, 0)),
                              static_cast<unsigned>(std::max(info.channels, 0)), layout.channel);
    if (!error.empty()) {
        return nullptr;
    }
    const sf_count_t frames = info.frames > 0 ? frames_held(path, info.frames) : 0;
    if (frames <= 0) {
        error = "the recording holds no audio";
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(file), info, frames, detector, layout.channel);
}
