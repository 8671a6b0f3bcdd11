#include <limits>
#include <optional>

#include <sndfile.h>

#include "platform/signal/private/edge_queue.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace {

constexpr sf_count_t READ_FRAMES = 4096;
// An edge between samples i and i + 1 is placed once sample i + 2 is in.
constexpr uint64_t DETECTOR_LOOKAHEAD = 2;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// A recording, first channel, through the zero-crossing detector. It plays
// only while the timing runs: its own time maps onto the timeline by an offset
// that each start sets anew, so a pause leaves a gap and loses nothing.
class FileSource : public SignalSource {
public:
    FileSource(SndfilePtr file, const SF_INFO& info, Detector detector)
        : file_(std::move(file)),
          info_(info),
          detector_(make_detector(info.samplerate, 0, detector)),
          frames_(static_cast<size_t>(READ_FRAMES * info.channels)),
          mono_(static_cast<size_t>(READ_FRAMES)) {}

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
        read_until(first_sample_at(limit + 1, rate()) + DETECTOR_LOOKAHEAD);
        edges_.deliver_until(limit, out, offset_);
    }

    Ticks available_until() override { return std::numeric_limits<Ticks>::max(); }
    bool live() const override { return false; }

    std::optional<Ticks> signal_end_after(Ticks) override {
        if (!running_) {
            return std::nullopt;
        }
        const Ticks last_sample = tick_of_sample(static_cast<uint64_t>(info_.frames - 1), rate());
        return static_cast<Ticks>(static_cast<int64_t>(last_sample) + offset_);
    }

private:
    uint32_t rate() const { return static_cast<uint32_t>(info_.samplerate); }

    // Feeds the detector at least up to (not including) recording sample `end`,
    // or to the end of the file. It reads whole blocks ahead: the edges found past
    // `end` wait in the queue, and the detector gives the same edges however the
    // audio is cut.
    void read_until(uint64_t end) {
        while (!at_end_ && detector_.next_sample < end) {
            const sf_count_t got = sf_readf_float(file_.get(), frames_.data(), READ_FRAMES);
            if (got <= 0) {
                at_end_ = true;
                return;
            }
            for (sf_count_t i = 0; i < got; ++i) {
                mono_[static_cast<size_t>(i)] = frames_[static_cast<size_t>(i * info_.channels)];
            }
            find_edges(detector_, std::span<const float>(mono_.data(), static_cast<size_t>(got)), edges_.found());
        }
    }

    SndfilePtr file_;
    SF_INFO info_;
    DetectorState detector_;
    std::vector<float> frames_;
    std::vector<float> mono_;
    bool at_end_ = false;
    EdgeQueue edges_;  // in recording time; delivered up to where the recording has played
    bool running_ = false;
    int64_t offset_ = 0;       // timeline time minus recording time while running
};

}  // namespace

std::unique_ptr<SignalSource> make_file_source(const std::string& path, std::string& error, Detector detector) {
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.frames <= 0 || info.channels <= 0) {
        error = "the recording holds no audio";
        return nullptr;
    }
    if (info.samplerate < MIN_SAMPLE_RATE_HZ) {
        error = "sample rate " + std::to_string(info.samplerate) + " Hz is below " +
                std::to_string(static_cast<int>(MIN_SAMPLE_RATE_HZ)) + " Hz";
        return nullptr;
    }
    if (info.samplerate > MAX_SAMPLE_RATE_HZ) {
        error = "sample rate " + std::to_string(info.samplerate) + " Hz is above " +
                std::to_string(static_cast<int>(MAX_SAMPLE_RATE_HZ)) + " Hz";
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(file), info, detector);
}
