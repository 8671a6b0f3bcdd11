/*
 * Turns the bytes of a WAV file into samples and writes a stretch of a recording out again. The
 * reader loads the whole file, walks its chunks and returns at the first data chunk that follows a
 * usable fmt chunk; other input gives an empty recording. The writer clamps the wanted stretch to
 * the recording, then puts the samples after the header from write_wav_header.
 */
#include "support/wav_read.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/wav_file.hpp"

namespace {

constexpr uint16_t PCM = 1;
constexpr uint16_t BITS = 16;
constexpr size_t RIFF_HEADER_BYTES = 12;
constexpr size_t CHUNK_HEADER_BYTES = 8;

// Starts at the highest byte, so bytes 0x10 0x27 give 0x2710 = 10000. The caller must keep at +
// count within the vector.
uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    }
    return value;
}

}  // namespace

WavRecording read_wav_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    WavRecording recording;
    if (bytes.size() < RIFF_HEADER_BYTES || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return recording;
    }
    bool pcm16 = false;
    // Chunks one after the other, each padded to an even length.
    for (size_t at = RIFF_HEADER_BYTES; at + CHUNK_HEADER_BYTES <= bytes.size();) {
        const size_t size = little_endian(bytes, at + 4, 4);
        const size_t body = at + CHUNK_HEADER_BYTES;
        // A size field larger than the rest of the file is cut to what is there, so a truncated
        // recording still yields its samples.
        const size_t end = std::min(bytes.size(), body + size);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            pcm16 = little_endian(bytes, body, 2) == PCM && little_endian(bytes, body + 14, 2) == BITS;
            recording.channels = static_cast<int>(little_endian(bytes, body + 2, 2));
            recording.rate_hz = little_endian(bytes, body + 4, 4);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && pcm16 && recording.channels > 0) {
            for (size_t i = body; i + 1 < end; i += 2) {
                recording.samples.push_back(static_cast<int16_t>(little_endian(bytes, i, 2)));
            }
            // Drops a last incomplete frame: 7 samples in 2 channels are 3 frames, so 6 stay.
            recording.samples.resize(recording.frames() * static_cast<size_t>(recording.channels));
            return recording;
        }
        at = body + size + (size % 2);
    }
    return {};
}

void write_wav_cut(const WavRecording& recording, uint64_t first_frame, const std::filesystem::path& path,
                   uint64_t frame_count) {
    const auto channels = static_cast<uint64_t>(std::max(recording.channels, 1));
    const uint64_t first = std::min(first_frame, recording.frames());
    // first is already at most frames(), so the subtraction cannot wrap, and a start past the end
    // writes no samples.
    const uint64_t frames = std::min(frame_count, recording.frames() - first);
    std::ofstream out(path, std::ios::binary);
    write_wav_header(out, recording.rate_hz, static_cast<uint32_t>(channels), static_cast<uint32_t>(frames * 2 * channels));
    const auto begin = recording.samples.begin() + static_cast<std::ptrdiff_t>(first * channels);
    std::vector<uint8_t> bytes;
    bytes.reserve(frames * channels * 2);
    std::for_each(begin, begin + static_cast<std::ptrdiff_t>(frames * channels), [&](int16_t s) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    });
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
