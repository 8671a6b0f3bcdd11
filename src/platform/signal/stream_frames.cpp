#include "platform/signal/private/stream_frames.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <sndfile.h>

#include "platform/signal/private/channel_detector.hpp"
#include "platform/signal/private/raw_samples.hpp"

namespace {

// The first bytes of the recordings a stream may carry: WAV (RIFF, RIFX, RF64,
// BW64, Wave64), FLAC, Ogg, AIFF, AU and CAF.
constexpr size_t MAGIC_BYTES = 4;
constexpr std::array<std::string_view, 10> RECORDING_MAGICS = {"RIFF", "RIFX", "RF64", "BW64", "riff",
                                                               "fLaC", "OggS", "FORM", ".snd", "caff"};

// A stream has no length: libsndfile is told of one longer than any, and the
// frames end where the stream does.
constexpr sf_count_t STREAM_LENGTH = sf_count_t{1} << 40;
// While the header is read, libsndfile may look this far ahead and come back.
constexpr sf_count_t LOOK_AHEAD_BYTES = sf_count_t{1} << 20;

class RawFrames : public StreamFrames {
public:
    RawFrames(ByteStream& bytes, const AudioLayout& layout)
        : bytes_(bytes), layout_(layout), frame_bytes_(sample_bytes(layout.format) * layout.channels) {}

    uint32_t rate_hz() const override { return layout_.rate_hz; }
    unsigned channels() const override { return layout_.channels; }

    size_t read(std::span<float> frames) override {
        const size_t wanted = frames.size() / layout_.channels;
        size_t whole = 0;
        while (whole == 0) {
            // A frame may be cut between two reads: its first bytes wait in the carry.
            raw_.resize(carry_ + wanted * frame_bytes_);
            const size_t got = bytes_.read_some(std::span<uint8_t>(raw_).subspan(carry_));
            if (got == 0) {
                return 0;
            }
            carry_ += got;
            whole = carry_ / frame_bytes_;
            if (whole == 0 && bytes_.at_datagram_end()) {
                carry_ = 0;
            }
        }
        samples_from_bytes(layout_.format, std::span<const uint8_t>(raw_.data(), whole * frame_bytes_),
                           frames.first(whole * layout_.channels));
        carry_ -= whole * frame_bytes_;
        std::memmove(raw_.data(), raw_.data() + whole * frame_bytes_, carry_);
        // Each datagram stands alone: one lost or odd-sized shifts nothing after it.
        if (bytes_.at_datagram_end()) {
            carry_ = 0;
        }
        return whole;
    }

private:
    ByteStream& bytes_;
    AudioLayout layout_;
    size_t frame_bytes_;
    std::vector<uint8_t> raw_;
    size_t carry_ = 0;
};

// libsndfile reads the stream through these calls. While it reads the header
// every byte is kept, so that it may seek back and ahead; after, the bytes go
// straight through and only "where am I" is a seek it may make.
class SndfileFrames {
public:
    explicit SndfileFrames(ByteStream& bytes) : bytes_(bytes) {}
    SndfileFrames(const SndfileFrames&) = delete;
    SndfileFrames& operator=(const SndfileFrames&) = delete;
    ~SndfileFrames() {
        if (file_) {
            sf_close(file_);
        }
    }

    bool open(std::string& error) {
        SF_VIRTUAL_IO io{&SndfileFrames::length, &SndfileFrames::seek, &SndfileFrames::read_bytes, nullptr,
                         &SndfileFrames::tell};
        file_ = sf_open_virtual(&io, SFM_READ, &info_, this);
        if (!file_) {
            error = sf_strerror(nullptr);
            return false;
        }
        opening_ = false;
        return true;
    }

    uint32_t rate_hz() const { return static_cast<uint32_t>(info_.samplerate); }
    unsigned channels() const { return static_cast<unsigned>(info_.channels); }

    // 0 once its data has ended, though the stream may go on.
    size_t read(std::span<float> frames) {
        // libsndfile would read a whole request's bytes past the data, into what follows it.
        sf_count_t wanted = static_cast<sf_count_t>(frames.size()) / info_.channels;
        if (info_.frames > 0) {
            wanted = std::min(wanted, info_.frames - frames_read_);
        }
        const sf_count_t got = wanted > 0 ? sf_readf_float(file_, frames.data(), wanted) : 0;
        frames_read_ += std::max<sf_count_t>(got, 0);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

private:
    static SndfileFrames& self(void* user) { return *static_cast<SndfileFrames*>(user); }
    static sf_count_t length(void*) { return STREAM_LENGTH; }
    static sf_count_t tell(void* user) { return self(user).position_; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        SndfileFrames& s = self(user);
        const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.position_ + offset : -1;
        const sf_count_t kept_end = s.kept_from_ + static_cast<sf_count_t>(s.kept_.size());
        if (target == s.position_) {
            return target;
        }
        if (!s.opening_ || target < s.kept_from_ || target > kept_end + LOOK_AHEAD_BYTES) {
            return -1;
        }
        if (target > kept_end && s.keep(static_cast<size_t>(target - kept_end)) < static_cast<size_t>(target - kept_end)) {
            return -1;
        }
        s.position_ = target;
        return target;
    }

    static sf_count_t read_bytes(void* destination, sf_count_t count, void* user) {
        SndfileFrames& s = self(user);
        auto* out = static_cast<uint8_t*>(destination);
        const auto wanted = static_cast<size_t>(count);
        const sf_count_t kept_end = s.kept_from_ + static_cast<sf_count_t>(s.kept_.size());
        if (s.opening_ && s.position_ + count > kept_end) {
            s.keep(static_cast<size_t>(s.position_ + count - kept_end));
        }
        size_t given = 0;
        if (s.position_ < s.kept_from_ + static_cast<sf_count_t>(s.kept_.size())) {
            const auto from = static_cast<size_t>(s.position_ - s.kept_from_);
            given = std::min(wanted, s.kept_.size() - from);
            std::memcpy(out, s.kept_.data() + from, given);
        } else if (!s.opening_ && !s.kept_.empty()) {
            s.kept_from_ += static_cast<sf_count_t>(s.kept_.size());
            s.kept_.clear();
            s.kept_.shrink_to_fit();
        }
        if (!s.opening_ && given < wanted) {
            given += s.bytes_.read_full(std::span<uint8_t>(out + given, wanted - given));
        }
        s.position_ += static_cast<sf_count_t>(given);
        return static_cast<sf_count_t>(given);
    }

    // Reads `count` more bytes into the kept ones; gives how many came.
    size_t keep(size_t count) {
        const size_t held = kept_.size();
        kept_.resize(held + count);
        const size_t got = bytes_.read_full(std::span<uint8_t>(kept_).subspan(held));
        kept_.resize(held + got);
        return got;
    }

    ByteStream& bytes_;
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    bool opening_ = true;
    std::vector<uint8_t> kept_;
    sf_count_t kept_from_ = 0;  // the stream position of kept_'s first byte
    sf_count_t position_ = 0;
    sf_count_t frames_read_ = 0;
};

bool begins_as_recording(ByteStream& bytes) {
    const std::span<const uint8_t> first = bytes.peek(MAGIC_BYTES);
    const std::string_view text(reinterpret_cast<const char*>(first.data()), first.size());
    return std::find(RECORDING_MAGICS.begin(), RECORDING_MAGICS.end(), text) != RECORDING_MAGICS.end();
}

// Recordings one after another, as `cat a.wav b.wav` gives them: where one's
// data ends, a header that follows starts the next, of the same shape; anything
// else ends the frames.
class RecordingFrames : public StreamFrames {
public:
    RecordingFrames(ByteStream& bytes, std::unique_ptr<SndfileFrames> first)
        : bytes_(bytes), recording_(std::move(first)) {}

    uint32_t rate_hz() const override { return rate_hz_; }
    unsigned channels() const override { return channels_; }
    bool finished() const override { return finished_; }
    bool raw() const override { return false; }

    size_t read(std::span<float> frames) override {
        while (!finished_) {
            if (const size_t got = recording_->read(frames); got > 0) {
                return got;
            }
            finished_ = !next_recording();
        }
        return 0;
    }

private:
    bool next_recording() {
        recording_.reset();
        if (!begins_as_recording(bytes_)) {
            return false;
        }
        auto next = std::make_unique<SndfileFrames>(bytes_);
        std::string ignored;
        if (!next->open(ignored) || next->rate_hz() != rate_hz_ || next->channels() != channels_) {
            return false;
        }
        recording_ = std::move(next);
        return true;
    }

    ByteStream& bytes_;
    std::unique_ptr<SndfileFrames> recording_;
    uint32_t rate_hz_ = recording_->rate_hz();
    unsigned channels_ = recording_->channels();
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<StreamFrames> open_stream_frames(ByteStream& bytes, const AudioLayout& layout, bool headers,
                                                 std::string& error) {
    std::unique_ptr<StreamFrames> frames;
    if (headers && begins_as_recording(bytes)) {
        auto recording = std::make_unique<SndfileFrames>(bytes);
        if (!recording->open(error)) {
            return nullptr;
        }
        frames = std::make_unique<RecordingFrames>(bytes, std::move(recording));
    } else {
        frames = std::make_unique<RawFrames>(bytes, layout);
    }
    error = audio_shape_fault(frames->rate_hz(), frames->channels(), layout.channel);
    if (!error.empty()) {
        return nullptr;
    }
    return frames;
}
