#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The zero-crossing detector over the channel of a recording or a stream that
// carries the fax: the one asked for, or the one whose measured frequency
// stays in the fax band for the largest share of the time, as a fax keeps it
// and noise, however loud, does not. Where channels are alike in that (no fax
// anywhere, or the same clean fax on each) the one with the most energy in the
// band. The choice is made over the first seconds before any edge is given,
// then looked at again every few seconds: when another channel is clearly more
// like a fax, or as like it and clearly louder, its edges are given from there on.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/signal/zero_crossing.hpp"

class ChannelDetector {
public:
    // channel counted from 0; nullopt: the one that carries the fax.
    ChannelDetector(uint32_t rate_hz, unsigned channels, Detector kind, std::optional<unsigned> channel);

    // Interleaved frames in; the edges they complete out, in ticks from the first frame.
    void find_edges(std::span<const float> frames, std::vector<Ticks>& out);
    // No more frames come: the edges held back for the first choice go out.
    void finish(std::vector<Ticks>& out);

    // Every edge before this frame has been given (every frame's, once finished).
    uint64_t frames_done() const;
    // The channel whose edges are given, counted from 0.
    unsigned channel() const { return channel_of(chosen_); }

private:
    // The time the frequency measured from the edges so far lies in the fax band.
    struct BandShare {
        std::optional<Ticks> last;         // the latest edge
        std::optional<Ticks> before_last;  // the one before it
        Ticks in_band_ticks = 0;
    };
    static void measure(BandShare& share, std::span<const Ticks> edges);

    void find_in_block(std::span<const float> frames, size_t count);
    void choose();
    void give(std::vector<Ticks>& out);
    unsigned channel_of(size_t detector) const { return fixed_ ? *fixed_ : static_cast<unsigned>(detector); }

    unsigned channels_;
    std::optional<unsigned> fixed_;
    std::vector<DetectorState> detectors_;  // one a channel, or the fixed channel's alone
    std::vector<std::vector<Ticks>> found_;  // for each detector, what it found and is not given yet
    std::vector<double> energy_at_window_;   // each detector's band energy where the window began
    std::vector<BandShare> shares_;
    std::vector<Ticks> in_band_at_window_;   // each detector's in-band time where the window began
    uint32_t rate_hz_;
    std::vector<float> mono_;
    uint64_t window_frames_;
    uint64_t frames_in_window_ = 0;
    uint64_t frames_fed_ = 0;
    size_t chosen_ = 0;
    bool chosen_yet_;
    bool finished_ = false;
    std::optional<Ticks> last_given_;
};

// Empty when audio of this rate and these channels can be read, with `channel`
// (counted from 1) among them; else the reason.
std::string audio_shape_fault(uint32_t rate_hz, unsigned channels, std::optional<uint16_t> channel);
