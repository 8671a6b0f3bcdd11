#pragma once
// A transmitter's recording as a test's input: written to a mono 16-bit WAV
// file block by block (an hour needs no hour of samples in memory), or held
// whole for a short one.
//
//     demo::DemoTransmitter transmitter(transmission);
//     write_transmission_wav(drive.dir() / "chart.wav", transmitter);
//     // then: zelkora decode chart.wav --width 640 -o chart.png
#include <filesystem>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

// One recording (the first, when it repeats), at the transmitter's sample
// rate; samples beyond full scale are clipped, as a sound card would.
void write_transmission_wav(const std::filesystem::path& path, demo::DemoTransmitter& transmitter);

std::vector<float> render_recording(demo::DemoTransmitter& transmitter);
