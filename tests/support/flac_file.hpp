#pragma once
// FLAC files made by the tests: 16-bit samples stored verbatim, each frame
// with its checksums, so that a decoder reads them as any FLAC file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "support/wav_file.hpp"

namespace flac_detail {

constexpr uint32_t BLOCK_FRAMES = 4096;

class Bits {
public:
    void put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) {
                bytes.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    std::vector<uint8_t> bytes;

private:
    uint8_t current_ = 0;
    int filled_ = 0;
};

inline uint8_t crc8(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

inline uint16_t crc16(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (const uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
        }
    }
    return crc;
}

// A frame number as FLAC writes it, in the manner of UTF-8.
inline void put_frame_number(Bits& bits, uint32_t number) {
    if (number < 0x80) {
        bits.put(number, 8);
        return;
    }
    int extra = 1;
    while (number >= (1u << (6 + 5 * extra))) {
        ++extra;
    }
    bits.put(((0xFF00u >> (extra + 1)) & 0xFF) | (number >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; --i) {
        bits.put(0x80 | ((number >> (6 * i)) & 0x3F), 8);
    }
}

}  // namespace flac_detail

// Mono, samples from -1 to 1; `claimed_frames`, when given, is what the header
// says the file holds.
inline void write_flac(const std::filesystem::path& path, uint32_t rate_hz, const std::vector<float>& samples,
                       std::optional<uint64_t> claimed_frames = std::nullopt) {
    using namespace flac_detail;
    Bits head;
    head.put(0x664C6143, 32);  // "fLaC"
    head.put(1, 1);            // the last metadata block
    head.put(0, 7);            // STREAMINFO
    head.put(34, 24);
    head.put(BLOCK_FRAMES, 16);
    head.put(BLOCK_FRAMES, 16);
    head.put(0, 24);  // frame sizes unknown
    head.put(0, 24);
    head.put(rate_hz, 20);
    head.put(0, 3);   // one channel
    head.put(15, 5);  // 16 bits
    head.put(claimed_frames.value_or(samples.size()), 36);
    head.put(0, 64);  // no MD5 signature
    head.put(0, 64);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.bytes.data()), static_cast<std::streamsize>(head.bytes.size()));
    for (size_t first = 0, number = 0; first < samples.size(); first += BLOCK_FRAMES, ++number) {
        const size_t count = std::min<size_t>(BLOCK_FRAMES, samples.size() - first);
        Bits frame;
        frame.put(0x3FFE, 14);  // sync
        frame.put(0, 2);        // fixed block size
        frame.put(7, 4);        // block size - 1 in 16 bits at the header's end
        frame.put(0, 4);        // the rate of STREAMINFO
        frame.put(0, 4);        // mono
        frame.put(4, 3);        // 16 bits
        frame.put(0, 1);
        put_frame_number(frame, static_cast<uint32_t>(number));
        frame.put(count - 1, 16);
        frame.put(crc8(frame.bytes), 8);
        frame.put(0x02, 8);  // a verbatim subframe
        for (size_t i = first; i < first + count; ++i) {
            frame.put(static_cast<uint16_t>(pcm16(samples[i])), 16);
        }
        frame.put(crc16(frame.bytes), 16);
        out.write(reinterpret_cast<const char*>(frame.bytes.data()), static_cast<std::streamsize>(frame.bytes.size()));
    }
}
