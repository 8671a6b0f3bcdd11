#pragma once
// Recordings made by the tests: 16-bit PCM WAV files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

inline void put_little_endian(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// 16-bit samples of -1 to 1, rounded as a recorder rounds them; beyond them
// clipped, as a sound card clips them.
inline int16_t pcm16(float s) { return static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)); }

// The samples as raw s16le bytes, as a receiver program sends them.
inline std::vector<uint8_t> s16le(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (const float s : samples) {
        const auto value = static_cast<uint16_t>(pcm16(s));
        bytes.insert(bytes.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    return bytes;
}

// The header of 16-bit PCM WAV data of data_bytes bytes.
inline void write_wav_header(std::ofstream& out, uint32_t rate_hz, uint32_t channels, uint32_t data_bytes) {
    const uint32_t frame_bytes = 2 * channels;
    out.write("RIFF", 4);
    put_little_endian(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_little_endian(out, 16, 4);
    put_little_endian(out, 1, 2);  // PCM
    put_little_endian(out, channels, 2);
    put_little_endian(out, rate_hz, 4);
    put_little_endian(out, rate_hz * frame_bytes, 4);
    put_little_endian(out, frame_bytes, 2);
    put_little_endian(out, 16, 2);
    out.write("data", 4);
    put_little_endian(out, data_bytes, 4);
}

// Interleaved frames of `channels` samples; `claimed_bytes`, when given, is
// what the header says the data holds.
inline void write_wav_frames(const std::filesystem::path& path, uint32_t rate_hz, uint16_t channels,
                             const std::vector<float>& samples, std::optional<uint32_t> claimed_bytes = std::nullopt) {
    std::ofstream out(path, std::ios::binary);
    write_wav_header(out, rate_hz, channels, claimed_bytes.value_or(static_cast<uint32_t>(samples.size() * 2)));
    for (const float s : samples) {
        put_little_endian(out, static_cast<uint16_t>(pcm16(s)), 2);
    }
}

// Mono, samples from -1 to 1.
inline void write_wav(const std::filesystem::path& path, uint32_t rate_hz, const std::vector<float>& samples) {
    write_wav_frames(path, rate_hz, 1, samples);
}

// A tone whose frequency follows hz_at(i) from sample to sample, at half of full scale.
template <typename FrequencyAt>
std::vector<float> fm_tone(uint32_t rate_hz, double seconds, FrequencyAt hz_at) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate_hz));
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        phase += hz_at(i) / rate_hz;
        samples[i] = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979323846 * phase));
    }
    return samples;
}
