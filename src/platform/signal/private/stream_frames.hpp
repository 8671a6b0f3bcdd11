#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The audio frames of a stream of bytes: raw samples laid out as the user
// says, or a recording that libsndfile recognises by its header as it arrives.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/signal/private/byte_stream.hpp"
#include "platform/signal/signal_source.hpp"

class StreamFrames {
public:
    virtual ~StreamFrames() = default;
    virtual uint32_t rate_hz() const = 0;
    virtual unsigned channels() const = 0;
    // Interleaved frames, up to as many as `frames` holds, waiting for the
    // first; 0 at the end of the stream.
    virtual size_t read(std::span<float> frames) = 0;
    // Whether the frames have ended though the bytes go on: what follows is no audio.
    virtual bool finished() const { return false; }
    // Raw samples, laid out as the options say rather than as a header does.
    virtual bool raw() const { return true; }
};

// With `headers`, a stream that begins as a recording does is read as one
// (it waits for the first bytes to tell); otherwise, and for any other stream,
// the samples are raw, laid out as `layout` says. nullptr with the reason in error.
std::unique_ptr<StreamFrames> open_stream_frames(ByteStream& bytes, const AudioLayout& layout, bool headers,
                                                 std::string& error);
