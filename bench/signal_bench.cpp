// How fast the signal chain runs: the zero-crossing detector alone (the
// receiver's, 0, and the decoder's, 1; the decoder's on a chart), and the
// demo source end to end (synthesis and detector), in seconds of signal a
// second of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/signal/carrier_notch.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"

using namespace demo;

namespace {

constexpr double SIGNAL_SECONDS = 10.0;

// Fax-like audio: the frequency steps between black and white every few samples.
std::vector<float> fax_audio(uint32_t rate_hz) {
    std::vector<float> samples(static_cast<size_t>(SIGNAL_SECONDS * rate_hz));
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double frequency = (i * 1280 / rate_hz) % 2 == 0 ? BLACK_HZ : WHITE_HZ;
        phase += frequency / rate_hz;
        samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * phase));
    }
    return samples;
}

void detector(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    const Detector kind = state.range(1) == 0 ? Detector::receiver : Detector::decoder;
    const std::vector<float> samples = fax_audio(rate);
    std::vector<Ticks> edges;
    edges.reserve(samples.size());
    for (auto _ : state) {
        DetectorState detector = make_detector(rate, 0, kind);
        edges.clear();
        find_edges(detector, samples, edges);
        benchmark::DoNotOptimize(edges.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples.size()));
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * SIGNAL_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(detector)->ArgsProduct({{7119, 8000, 11025, 48000}, {0, 1}})->Unit(benchmark::kMillisecond);

// The decoder's detector over a minute of the demo broadcast in noise, 20 dB,
// from the start tone on: a chart's crossings, where the alternation above,
// a comb of lines, keeps the carrier notch at work, as no chart does.
void decoder_detector_on_a_chart(benchmark::State& state) {
    constexpr double seconds = 60.0;
    DemoTransmitter transmitter(120, 20.0, 40);
    std::vector<float> samples(static_cast<size_t>(seconds * DEMO_SAMPLE_RATE_HZ));
    transmitter.render(static_cast<uint64_t>(35 * DEMO_SAMPLE_RATE_HZ), samples);
    std::vector<Ticks> edges;
    edges.reserve(samples.size());
    for (auto _ : state) {
        DetectorState detector = make_detector(DEMO_SAMPLE_RATE_HZ, 0, Detector::decoder);
        edges.clear();
        find_edges(detector, samples, edges);
        benchmark::DoNotOptimize(edges.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(decoder_detector_on_a_chart)->Unit(benchmark::kMillisecond);

// The demo as the timeline asks for it at 120 lpm: the edges up to every
// pixel-clock tick, one stretch of the broadcast after the other.
void demo_source(benchmark::State& state) {
    const std::optional<double> snr_db =
        state.range(0) != 0 ? std::optional<double>(static_cast<double>(state.range(0))) : std::nullopt;
    constexpr Ticks tick_ticks = 932;
    const auto signal_ticks = static_cast<Ticks>(SIGNAL_SECONDS * PIT_CLOCK);
    const auto source = make_demo_source(DemoSettings{120, snr_db, 0, {}});
    Ticks now = 40 * PIT_CLOCK;  // the chart begins at 35 s
    source->set_running(true, now);
    std::vector<Ticks> edges;
    for (auto _ : state) {
        for (const Ticks end = now + signal_ticks; now < end; now += tick_ticks) {
            edges.clear();
            source->edges_until(now, edges);
        }
        benchmark::DoNotOptimize(edges.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * SIGNAL_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(demo_source)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// The decoder's carrier notch alone over a minute of the demo broadcast at
// 20 dB, from the start tone: with no carrier, and with one at 2500 Hz.
void carrier_notch(benchmark::State& state) {
    constexpr double seconds = 60.0;
    DemoTransmitter transmitter(120, 20.0, 40);
    std::vector<float> samples(static_cast<size_t>(seconds * DEMO_SAMPLE_RATE_HZ));
    transmitter.render(static_cast<uint64_t>(35 * DEMO_SAMPLE_RATE_HZ), samples);
    if (state.range(0) != 0) {
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] += static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2500.0 * static_cast<double>(i) /
                                                            DEMO_SAMPLE_RATE_HZ));
        }
    }
    std::vector<float> block(samples.size());
    for (auto _ : state) {
        CarrierNotch notch = make_carrier_notch(DEMO_SAMPLE_RATE_HZ);
        block = samples;
        remove_carriers(notch, block, 0);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(carrier_notch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
