// The whole reception chain on a recording: the file read, the detector, the
// signal timeline with the edge and tick handlers, and a foreground that takes
// every tick and asks for the line-end period as reception does, in seconds of
// signal a second of one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.hpp"
#include "program_state.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "rx/edge_timing.hpp"
#include "support/virtual_host.hpp"
#include "support/wav_file.hpp"

namespace {

constexpr uint32_t RATE_HZ = 11025;
constexpr int RECORDING_SECONDS = 60;

// A recording of fax-like audio: 120 lines a minute of gray steps.
std::string write_recording() {
    const std::string path = (std::filesystem::temp_directory_path() / "zelkora-bench.wav").string();
    write_wav(path, RATE_HZ, fm_tone(RATE_HZ, RECORDING_SECONDS, [](size_t i) {
                  const auto step = static_cast<int>(i * 1280ull * 2 / 60 / RATE_HZ) % 16;
                  return 1500.0 + 800.0 * step / 15.0;
              }));
    return path;
}

// The receive loop's handshake: 640 columns, then the line-end period.
void take_ticks_until(Ticks end) {
    int col = 0;
    while (host().now() < end) {
        timeline_wait_tick();
        if (!tick_flag) {
            continue;
        }
        tick_flag = 0;
        benchmark::DoNotOptimize(last_period);
        if (++col == 640) {
            col = 0;
            line_end_handshake();
        }
    }
}

void reception_chain(benchmark::State& state) {
    const std::string path = write_recording();
    for (auto _ : state) {
        reset_program_state();
        VirtualHost bench_host;
        set_host(&bench_host);
        std::string error;
        set_signal_source(make_file_source(path, error));
        rx_timing_start();
        take_ticks_until(static_cast<Ticks>(RECORDING_SECONDS) * PIT_CLOCK);
        rx_timing_stop();
        set_host(nullptr);
    }
    std::remove(path.c_str());
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RECORDING_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(reception_chain)->Unit(benchmark::kMillisecond);

}  // namespace
