// How fast the transmitter renders a recording for the tests: a chart at the
// decoder's default width, with noise and a clock error, in seconds of
// recording a second of one core, block by block as a test writes it.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/test_chart.hpp"

namespace {

constexpr int WIDE = 1810;
constexpr size_t BLOCK_SAMPLES = 4096;
constexpr double RECORDING_SECONDS = 600.0;

demo::Transmission ten_minutes(uint32_t rate_hz) {
    const std::vector<uint8_t> chart = draw_test_chart(120);
    demo::Transmission t;
    t.picture = {WIDE, CHART_LINES, std::vector<uint8_t>(static_cast<size_t>(WIDE) * CHART_LINES)};
    for (size_t y = 0; y < CHART_LINES; ++y) {
        for (size_t x = 0; x < WIDE; ++x) {
            t.picture.grays[y * WIDE + x] = chart[y * CHART_WIDTH + x * CHART_WIDTH / WIDE];
        }
    }
    t.lines = CHART_LINES * 2;
    t.snr_db = 20.0;
    t.clock_ppm = -37.5;
    t.sample_rate_hz = rate_hz;
    t.end = demo::Moment{demo::DemoPart::start_tone, RECORDING_SECONDS};
    return t;
}

void transmitter(benchmark::State& state) {
    demo::DemoTransmitter transmitter(ten_minutes(static_cast<uint32_t>(state.range(0))));
    std::vector<float> block(BLOCK_SAMPLES);
    for (auto _ : state) {
        for (uint64_t at = 0; at < transmitter.recording_samples(); at += BLOCK_SAMPLES) {
            transmitter.render(at, block);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RECORDING_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(transmitter)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace
