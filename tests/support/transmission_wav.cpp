/*
 * Turns a transmitter's floating-point recording into PCM bytes and writes them to a stream.
 * stream_recording renders one block at a time into a reused buffer, pcm_bytes lays the block out
 * as interleaved frames through put_sample, and a callback writes the result. The WAV writer puts
 * a header in front and fixes the format at 16 bits; the raw writer keeps the caller's layout.
 * render_recording instead returns the whole recording in memory.
 */
#include "support/transmission_wav.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "support/wav_file.hpp"

namespace {

constexpr size_t BLOCK_SAMPLES = 1 << 16;
constexpr float FULL_SCALE_16 = 32767.0f;
constexpr float FULL_SCALE_8 = 127.0f;
constexpr int U8_ZERO = 128;
constexpr uint32_t PCM_16_BYTES = 2;

size_t bytes_per_sample(PcmFormat format) {
    switch (format) {
    case PcmFormat::s16le:
    case PcmFormat::s16be:
        return 2;
    case PcmFormat::f32le:
        return 4;
    case PcmFormat::u8:
        break;
    }
    return 1;
}

void put_sample(uint8_t* at, PcmFormat format, float sample) {
    const float s = std::clamp(sample, -1.0f, 1.0f);
    // Scaling by 32767 keeps the range symmetric: -1 gives -32767, bytes 01 80 in little-endian
    // order. The unsigned copy makes the shifts below work on the plain bit pattern.
    const auto s16 = static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * FULL_SCALE_16)));
    switch (format) {
    case PcmFormat::s16le:
        at[0] = static_cast<uint8_t>(s16 & 0xFF);
        at[1] = static_cast<uint8_t>(s16 >> 8);
        return;
    case PcmFormat::s16be:
        at[0] = static_cast<uint8_t>(s16 >> 8);
        at[1] = static_cast<uint8_t>(s16 & 0xFF);
        return;
    case PcmFormat::f32le: {
        // Taking the bytes out by shifts gives little-endian output whatever the host's own byte
        // order.
        const auto bits = std::bit_cast<uint32_t>(s);
        for (int i = 0; i < 4; ++i) {
            at[i] = static_cast<uint8_t>(bits >> (8 * i));
        }
        return;
    }
    case PcmFormat::u8:
        // Silence is 128 and the range is 1 to 255: 0.5 * 127 = 63.5 rounds away from zero to 64,
        // giving 192.
        at[0] = static_cast<uint8_t>(U8_ZERO + std::lround(s * FULL_SCALE_8));
        return;
    }
}

// The recording block by block, each block handed on as bytes.
void stream_recording(demo::DemoTransmitter& transmitter, PcmLayout layout,
                      const std::function<void(const std::vector<uint8_t>&)>& take) {
    const uint64_t samples = transmitter.recording_samples();
    std::vector<float> block(BLOCK_SAMPLES);
    for (uint64_t first = 0; first < samples; first += BLOCK_SAMPLES) {
        // The last block is shortened to what is left: 150000 samples go out as 65536, 65536 and
        // 18928.
        const std::span<float> part(block.data(), static_cast<size_t>(std::min<uint64_t>(BLOCK_SAMPLES, samples - first)));
        transmitter.render(first, part);
        take(pcm_bytes(part, layout));
    }
}

void write_bytes(std::ostream& out, const std::vector<uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::vector<uint8_t> pcm_bytes(std::span<const float> samples, PcmLayout layout) {
    const size_t width = bytes_per_sample(layout.format);
    const auto channels = static_cast<size_t>(std::max(layout.channels, 1));
    // A channel number out of range moves to the nearest valid one, so 5 of 2 channels means
    // channel 1. The minimum of one channel above keeps the clamp's bounds in order.
    const auto fax = static_cast<size_t>(std::clamp(layout.fax_channel, 0, static_cast<int>(channels) - 1));
    std::vector<uint8_t> bytes(samples.size() * channels * width);
    for (size_t i = 0; i < samples.size(); ++i) {
        for (size_t channel = 0; channel < channels; ++channel) {
            // Samples are interleaved: with two 16-bit channels, frame 2 of channel 1 starts at
            // byte (2 * 2 + 1) * 2 = 10.
            put_sample(&bytes[(i * channels + channel) * width], layout.format, channel == fax ? samples[i] : 0.0f);
        }
    }
    return bytes;
}

void write_transmission_wav(const std::filesystem::path& path, demo::DemoTransmitter& transmitter, PcmLayout layout) {
    layout.format = PcmFormat::s16le;
    // The same minimum as in pcm_bytes, so that the header's channel count and size agree with the
    // data.
    layout.channels = std::max(layout.channels, 1);
    std::ofstream out(path, std::ios::binary);
    const auto channels = static_cast<uint32_t>(layout.channels);
    // The data size is known from the sample count before rendering, so the header goes out first
    // and needs no patching afterwards.
    write_wav_header(out, transmitter.sample_rate_hz(), channels,
                     static_cast<uint32_t>(transmitter.recording_samples() * PCM_16_BYTES * channels));
    stream_recording(transmitter, layout, [&](const std::vector<uint8_t>& bytes) { write_bytes(out, bytes); });
}

void write_transmission_pcm(std::ostream& out, demo::DemoTransmitter& transmitter, PcmLayout layout) {
    stream_recording(transmitter, layout, [&](const std::vector<uint8_t>& bytes) { write_bytes(out, bytes); });
}

std::vector<float> render_recording(demo::DemoTransmitter& transmitter) {
    std::vector<float> samples(static_cast<size_t>(transmitter.recording_samples()));
    transmitter.render(0, samples);
    return samples;
}
