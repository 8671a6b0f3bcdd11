// The whole program on a recording, headless, as a user decodes one
// unattended: start-up, the command, and the wait to the end. In seconds of
// signal a second of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/test_chart.hpp"
#include "support/program_run.hpp"
#include "support/wav_file.hpp"

using namespace demo;

namespace {

constexpr uint32_t RATE_HZ = 11025;
constexpr double LINE_SECONDS = 0.5;  // 120 lines a minute
constexpr double PHASING_SECONDS = 20;
constexpr double RECORDING_SECONDS = PHASING_SECONDS + CHART_LINES * LINE_SECONDS + 5;

// Phasing lines, then the demo's chart: a whole page of 960 lines at 11025 Hz.
std::string write_page_recording(const std::filesystem::path& dir) {
    const std::vector<uint8_t> chart = draw_test_chart(120);
    const std::string path = (dir / "page.wav").string();
    write_wav(path, RATE_HZ, fm_tone(RATE_HZ, RECORDING_SECONDS, [&](size_t i) {
                  const double t = static_cast<double>(i) / RATE_HZ;
                  const double in_line = std::fmod(t, LINE_SECONDS) / LINE_SECONDS;
                  if (t < PHASING_SECONDS) {
                      return in_line < PHASING_PULSE_OF_LINE ? WHITE_HZ : BLACK_HZ;
                  }
                  const auto line = static_cast<size_t>((t - PHASING_SECONDS) / LINE_SECONDS) % CHART_LINES;
                  const auto column = static_cast<size_t>(in_line * CHART_WIDTH);
                  return gray_frequency_hz(chart[line * CHART_WIDTH + column]);
              }));
    return path;
}

class Recording {
public:
    Recording() : dir_(std::filesystem::temp_directory_path() / "zelkora-reception-bench") {
        std::filesystem::create_directories(dir_);
        path_ = write_page_recording(dir_);
    }
    ~Recording() { std::filesystem::remove_all(dir_); }
    const std::string& path() const { return path_; }
    std::string drive() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
    std::string path_;
};

void run_script(benchmark::State& state, const std::string& script, double signal_seconds) {
    static const Recording recording;
    for (auto _ : state) {
        const RunResult r = run_zelkora({"--input", "file:" + recording.path()}, script, recording.drive());
        if (r.exit_status != 0) {
            state.SkipWithError(r.err.c_str());
            return;
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * signal_seconds, benchmark::Counter::kIsRate);
}

// R, then Home during the phasing lines: the page of 960 lines ends by itself.
void receive_a_page(benchmark::State& state) {
    run_script(state, "key Space\nkey r\nwait 10000\nkey Home\nwait end\n", 10 + CHART_LINES * LINE_SECONDS);
}
BENCHMARK(receive_a_page)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// T for 100 s of the recording.
void tune_for_100_seconds(benchmark::State& state) {
    run_script(state, "key Space\nkey t\nwait 100000\nkey Esc\n", 100);
}
BENCHMARK(tune_for_100_seconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
