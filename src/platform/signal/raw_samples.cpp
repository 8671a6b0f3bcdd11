/*
 * Turns raw bytes into float samples by assembling each one byte by byte, so the result does not
 * depend on the host's byte order or on alignment.
 */
#include "platform/signal/private/raw_samples.hpp"

#include <bit>

namespace {

constexpr float INT16_SCALE = 1.0f / 32768.0f;
constexpr int U8_MIDDLE = 128;
constexpr float U8_SCALE = 1.0f / 128.0f;

}  // namespace

size_t sample_bytes(SampleFormat format) {
    switch (format) {
    case SampleFormat::s16le:
    case SampleFormat::s16be: return 2;
    case SampleFormat::f32le: return 4;
    case SampleFormat::u8: return 1;
    }
    return 1;
}

void samples_from_bytes(SampleFormat format, std::span<const uint8_t> bytes, std::span<float> out) {
    const size_t size = sample_bytes(format);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* b = &bytes[i * size];
        switch (format) {
        case SampleFormat::s16le:
            // The cast to 16 bits brings the sign back: bytes 00 80 join to 32768, become -32768
            // and give -1.0.
            out[i] = static_cast<int16_t>(b[0] | b[1] << 8) * INT16_SCALE;
            break;
        case SampleFormat::s16be:
            out[i] = static_cast<int16_t>(b[0] << 8 | b[1]) * INT16_SCALE;
            break;
        case SampleFormat::f32le:
            // The top byte is widened to unsigned first, since shifting 0x80 or more by 24 would
            // overflow int.
            out[i] = std::bit_cast<float>(static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) |
                                          static_cast<uint32_t>(b[3]) << 24);
            break;
        case SampleFormat::u8:
            out[i] = static_cast<float>(b[0] - U8_MIDDLE) * U8_SCALE;
            break;
        }
    }
}
