#pragma once
// A transmitter's recording as a test's input, written block by block (an
// hour needs no hour of samples in memory): a 16-bit WAV file, or raw PCM in
// the forms SDR programs hand on, through a pipe or a socket. The fax may
// stand on any one channel of several; the others are silent.
//
//     demo::DemoTransmitter transmitter(transmission);
//     write_transmission_wav(drive.dir() / "chart.wav", transmitter);
//     // then: zelkora decode chart.wav --width 640 -o chart.png
//     write_transmission_wav(drive.dir() / "right.wav", transmitter, {PcmFormat::s16le, 2, 1});
//     std::ofstream pipe(...); write_transmission_pcm(pipe, transmitter, {PcmFormat::f32le});
// Samples beyond full scale are clipped, as a sound card would clip them.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

enum class PcmFormat { s16le, s16be, f32le, u8 };

struct PcmLayout {
    PcmFormat format = PcmFormat::s16le;
    int channels = 1;
    int fax_channel = 0;
};

// The bytes of samples (-1 .. 1) in a layout, frame by frame.
std::vector<uint8_t> pcm_bytes(std::span<const float> samples, PcmLayout layout);

// One recording (the first, when it repeats), at the transmitter's sample rate.
// A WAV file holds 16-bit samples: the layout's format is not used.
void write_transmission_wav(const std::filesystem::path& path, demo::DemoTransmitter& transmitter, PcmLayout layout = {});
void write_transmission_pcm(std::ostream& out, demo::DemoTransmitter& transmitter, PcmLayout layout = {});

std::vector<float> render_recording(demo::DemoTransmitter& transmitter);
