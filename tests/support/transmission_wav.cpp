#include "support/transmission_wav.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "support/wav_file.hpp"

namespace {

constexpr size_t BLOCK_SAMPLES = 1 << 16;
constexpr float FULL_SCALE = 32767.0f;
constexpr uint32_t WAV_HEADER_BYTES = 36;
constexpr uint32_t PCM_BYTES = 2;

}  // namespace

void write_transmission_wav(const std::filesystem::path& path, demo::DemoTransmitter& transmitter) {
    std::ofstream out(path, std::ios::binary);
    const uint64_t samples = transmitter.recording_samples();
    const uint32_t rate_hz = transmitter.sample_rate_hz();
    const auto data_bytes = static_cast<uint32_t>(samples * PCM_BYTES);
    out.write("RIFF", 4);
    put_little_endian(out, WAV_HEADER_BYTES + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_little_endian(out, 16, 4);
    put_little_endian(out, 1, 2);  // PCM
    put_little_endian(out, 1, 2);  // one channel
    put_little_endian(out, rate_hz, 4);
    put_little_endian(out, rate_hz * PCM_BYTES, 4);
    put_little_endian(out, PCM_BYTES, 2);
    put_little_endian(out, 16, 2);
    out.write("data", 4);
    put_little_endian(out, data_bytes, 4);
    std::vector<float> block(BLOCK_SAMPLES);
    for (uint64_t first = 0; first < samples; first += BLOCK_SAMPLES) {
        const std::span<float> part(block.data(), static_cast<size_t>(std::min<uint64_t>(BLOCK_SAMPLES, samples - first)));
        transmitter.render(first, part);
        for (const float s : part) {
            const auto value = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * FULL_SCALE));
            put_little_endian(out, static_cast<uint16_t>(value), 2);
        }
    }
}

std::vector<float> render_recording(demo::DemoTransmitter& transmitter) {
    std::vector<float> samples(static_cast<size_t>(transmitter.recording_samples()));
    transmitter.render(0, samples);
    return samples;
}
