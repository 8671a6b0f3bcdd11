// The unattended decoder on a ten-minute recording at 11025 Hz (and at 8000 Hz,
// the rate of receiver programs' streams): the file read,
// the detector, finding the chart, the edges and the slant, and the PNG
// written, in seconds a recording on one core. And on a chart an hour long:
// the time, and the most memory the decoding took.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decode/decode_command.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "program_state.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_file.hpp"

using namespace demo;

using namespace decode;

namespace {

namespace fs = std::filesystem;

constexpr int RECORDING_SECONDS = 600;

// The demo off the station's clock, in noise: a whole transmission and the start of the next.
std::string write_recording(uint32_t rate_hz) {
    const std::string path = (fs::temp_directory_path() / "zelkora-decode-bench.wav").string();
    Transmission t = demo_transmission(120, 20.0, 40);
    t.sample_rate_hz = rate_hz;
    DemoTransmitter transmitter(t);
    std::vector<float> samples(static_cast<size_t>(RECORDING_SECONDS) * rate_hz);
    transmitter.render(0, samples);
    write_wav(path, rate_hz, samples);
    return path;
}

// Receiver noise and no fax: what archives of recordings mostly hold.
constexpr int NOISE_SECONDS = 1800;
constexpr float NOISE_SIGMA = 0.2f;

std::string write_noise_recording() {
    const std::string path = (fs::temp_directory_path() / "zelkora-decode-bench-noise.wav").string();
    std::mt19937_64 random(0x4E4F495345ull);
    std::normal_distribution<float> gauss(0.0f, NOISE_SIGMA);
    std::vector<float> samples(static_cast<size_t>(NOISE_SECONDS) * DEMO_SAMPLE_RATE_HZ);
    for (float& s : samples) {
        s = gauss(random);
    }
    write_wav(path, DEMO_SAMPLE_RATE_HZ, samples);
    return path;
}

// The test chart sent over and over as one chart an hour long, in noise.
constexpr int HOUR_LINES = 7200;
constexpr uint16_t HOUR_LPM = 120;

std::string write_hour_recording() {
    const std::string path = (fs::temp_directory_path() / "zelkora-decode-bench-hour.wav").string();
    Transmission t;
    t.picture = {CHART_WIDTH, CHART_LINES, draw_test_chart(HOUR_LPM)};
    t.lines = HOUR_LINES;
    t.lpm = HOUR_LPM;
    t.snr_db = 20.0;
    DemoTransmitter transmitter(t);
    write_transmission_wav(path, transmitter);
    return path;
}

// The kernel's count of the most memory the process has held, in MB, since it
// was last set back (writing 5 to clear_refs sets it back to what is held now).
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_memory_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;) {
        if (word == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
    }
    return 0;
}

// `zelkora decode RECORDING ARGS... --out-dir CHARTS`, each iteration; false when it failed.
void run_decode(benchmark::State& state, const std::string& recording, std::vector<std::string> extra) {
    const fs::path charts = fs::temp_directory_path() / "zelkora-decode-bench";
    fs::create_directories(charts);
    std::vector<std::string> args = {"zelkora", "decode", recording, "--out-dir", charts.string()};
    args.insert(args.end(), extra.begin(), extra.end());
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
        fs::remove_all(charts);
        fs::create_directories(charts);
    }
    std::remove(recording.c_str());
    fs::remove_all(charts);
}

void decode_recording(benchmark::State& state) {
    // Keep going: the whole recording is read, not only up to the end of its chart.
    run_decode(state, write_recording(static_cast<uint32_t>(state.range(0))), {"--keep-going"});
    state.counters["recording_seconds"] = RECORDING_SECONDS;
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RECORDING_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(decode_recording)->Arg(DEMO_SAMPLE_RATE_HZ)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// No chart is found, which the decoder says by its exit status: it is not the run's failure.
void decode_noise(benchmark::State& state) {
    const std::string recording = write_noise_recording();
    std::vector<std::string> args = {"zelkora", "decode", recording, "--keep-going", "--out-dir",
                                     (fs::temp_directory_path() / "zelkora-decode-bench").string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    for (auto _ : state) {
        reset_program_state();
        decode_main(static_cast<int>(argv.size()), argv.data());
    }
    std::remove(recording.c_str());
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * NOISE_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(decode_noise)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

void decode_hour_chart(benchmark::State& state) {
    const std::string recording = write_hour_recording();
    reset_peak_memory();
    const double before_mb = peak_memory_mb();
    run_decode(state, recording, {});
    state.counters["peak_memory_mb"] = peak_memory_mb() - before_mb;
    state.counters["chart_lines"] = HOUR_LINES;
}
BENCHMARK(decode_hour_chart)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

}  // namespace
