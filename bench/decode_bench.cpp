// The unattended decoder on a ten-minute recording at 11025 Hz: the file read,
// the detector, finding the chart, the edges and the slant, and the PNG
// written, in seconds a recording on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/decode_command.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "program_state.hpp"
#include "support/wav_file.hpp"

using namespace demo;

using namespace decode;

namespace {

namespace fs = std::filesystem;

constexpr int RECORDING_SECONDS = 600;

// The demo off the station's clock, in noise: a whole transmission and the start of the next.
std::string write_recording() {
    const std::string path = (fs::temp_directory_path() / "zelkora-decode-bench.wav").string();
    DemoTransmitter transmitter(120, 20.0, 40);
    std::vector<float> samples(static_cast<size_t>(RECORDING_SECONDS) * DEMO_SAMPLE_RATE_HZ);
    transmitter.render(0, samples);
    write_wav(path, DEMO_SAMPLE_RATE_HZ, samples);
    return path;
}

void decode_recording(benchmark::State& state) {
    const std::string recording = write_recording();
    const fs::path charts = fs::temp_directory_path() / "zelkora-decode-bench";
    fs::create_directories(charts);
    // Keep going: the whole recording is read, not only up to the end of its chart.
    std::vector<std::string> args = {"zelkora", "decode", recording, "--keep-going", "--out-dir", charts.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    for (auto _ : state) {
        reset_program_state();
        if (decode_main(static_cast<int>(argv.size()), argv.data()) != 0) {
            state.SkipWithError("the recording did not decode");
            break;
        }
    }
    std::remove(recording.c_str());
    fs::remove_all(charts);
    state.counters["recording_seconds"] = RECORDING_SECONDS;
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RECORDING_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(decode_recording)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
