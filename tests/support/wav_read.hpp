#pragma once
// Recordings read back for a test, and cut as a listener who tunes in late
// would hear them: 16-bit PCM WAV files of any number of channels.
//
//     const WavRecording whole = read_wav_file(ZELKORA_SAMPLES_DIR "/gya-surface-prognosis-t96.wav");
//     write_wav_cut(whole, whole.rate_hz * 26, drive.dir() / "late.wav");   // from 26 s on
#include <cstdint>
#include <filesystem>
#include <vector>

struct WavRecording {
    uint32_t rate_hz = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // frame by frame; empty when the file is no 16-bit PCM WAV
    uint64_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

WavRecording read_wav_file(const std::filesystem::path& path);

// The frames from first_frame on (up to frame_count of them), as a WAV file of the same form.
void write_wav_cut(const WavRecording& recording, uint64_t first_frame, const std::filesystem::path& path,
                   uint64_t frame_count = UINT64_MAX);
