#pragma once
// Charts as the finder hears them: a transmission's recording, spliced,
// faded and noised as the air does it, read through the decoder's detector
// into the chart search, a read at a time as the decoder reads it.
//
//     std::vector<float> audio = recording_of(t);              // or faded_recording(t, 10.0, 0.5, seed)
//     fade(audio, t.sample_rate_hz, {12.0, 13.5});            // gone for 1.5 s
//     add_noise(audio, t.sample_rate_hz, 20.0, seed);          // in 3 kHz
//     const std::vector<ChartFound> charts = charts_heard(audio, t.sample_rate_hz);
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "analysis/chart_search.hpp"
#include "analysis/edge_log.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace listening {

inline std::vector<float> recording_of(const demo::Transmission& t) {
    demo::DemoTransmitter transmitter(t);
    std::vector<float> audio(transmitter.recording_samples());
    transmitter.render(0, audio);
    return audio;
}

inline void append(std::vector<float>& audio, std::span<const float> more) {
    audio.insert(audio.end(), more.begin(), more.end());
}

// A steady carrier at `hz`, of the demo's amplitude times `gain`.
inline std::vector<float> carrier(uint32_t rate_hz, double seconds, double hz, double gain = 1.0) {
    std::vector<float> audio(static_cast<size_t>(seconds * rate_hz));
    for (size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<float>(0.5 * gain * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz));
    }
    return audio;
}

struct Span {
    double from_seconds;
    double to_seconds;
};

// The signal all but gone over a span, fading out and back in over a tenth of a second.
inline void fade(std::vector<float>& audio, uint32_t rate_hz, Span span, double depth = 0.01) {
    constexpr double RAMP_SECONDS = 0.1;
    for (size_t i = 0; i < audio.size(); ++i) {
        const double t = static_cast<double>(i) / rate_hz;
        const double into = std::min(t - span.from_seconds, span.to_seconds - t);
        if (into > 0) {
            const double g = std::max(depth, 1.0 - into / RAMP_SECONDS);
            audio[i] = static_cast<float>(audio[i] * g);
        }
    }
}

// A Rayleigh-fading path's complex gain, a Gaussian Doppler spectrum
// `spread_hz` wide (twice its standard deviation), at every sample; its mean power is `power`.
inline std::vector<std::complex<double>> fading_gain(size_t samples, uint32_t rate_hz, double spread_hz, double power,
                                                     uint64_t seed) {
    constexpr double GAIN_RATE_HZ = 1000.0;
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    const double sigma_t = 1.0 / (2 * std::numbers::pi * spread_hz / 2) * GAIN_RATE_HZ;
    const auto half = static_cast<int>(std::ceil(3 * sigma_t));
    std::vector<double> kernel;
    for (int k = -half; k <= half; ++k) {
        kernel.push_back(std::exp(-0.5 * k * k / (sigma_t * sigma_t)));
    }
    const auto points = static_cast<size_t>(static_cast<double>(samples) / rate_hz * GAIN_RATE_HZ) + 2;
    std::vector<std::complex<double>> white(points + kernel.size());
    for (auto& w : white) {
        w = {normal(random), normal(random)};
    }
    std::vector<std::complex<double>> coarse(points);
    double total = 0.0;
    for (size_t i = 0; i < points; ++i) {
        for (size_t k = 0; k < kernel.size(); ++k) {
            coarse[i] += kernel[k] * white[i + k];
        }
        total += std::norm(coarse[i]);
    }
    const double scale = std::sqrt(power * static_cast<double>(points) / total);
    std::vector<std::complex<double>> gain(samples);
    for (size_t i = 0; i < samples; ++i) {
        const double at = static_cast<double>(i) / rate_hz * GAIN_RATE_HZ;
        const auto k = static_cast<size_t>(at);
        gain[i] = scale * (coarse[k] + (coarse[k + 1] - coarse[k]) * (at - static_cast<double>(k)));
    }
    return gain;
}

// The transmission through two independent Rayleigh-fading paths of equal
// power, the second `delay_ms` later, on the analytic signal.
inline std::vector<float> faded_recording(const demo::Transmission& t, double spread_hz, double delay_ms, uint64_t seed) {
    demo::DemoTransmitter transmitter(t);
    const uint32_t rate = transmitter.sample_rate_hz();
    const size_t n = transmitter.recording_samples();
    std::vector<std::complex<double>> sent(n);
    double phase = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double hz = transmitter.frequency_hz(k);
        phase = std::fmod(phase + 2 * std::numbers::pi * hz / rate, 2 * std::numbers::pi);
        sent[k] = hz > 0 ? 0.5 * std::polar(1.0, phase) : std::complex<double>{};
    }
    const auto g1 = fading_gain(n, rate, spread_hz, 0.5, seed);
    const auto g2 = fading_gain(n, rate, spread_hz, 0.5, seed + 1);
    const auto delay = static_cast<size_t>(delay_ms / 1000 * rate);
    std::vector<float> audio(n);
    for (size_t k = 0; k < n; ++k) {
        const std::complex<double> late = k >= delay ? sent[k - delay] : std::complex<double>{};
        audio[k] = static_cast<float>((g1[k] * sent[k] + g2[k] * late).real());
    }
    return audio;
}

// White noise at an SNR in 3 kHz against the demo's carrier.
inline void add_noise(std::vector<float>& audio, uint32_t rate_hz, double snr_db, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    const double signal_power = 0.5 * 0.5 / 2;
    const double noise_in_band = signal_power / std::pow(10.0, snr_db / 10);
    const double sigma = std::sqrt(noise_in_band * rate_hz / 2 / 3000.0);
    for (float& v : audio) {
        v += static_cast<float>(sigma * normal(random));
    }
}

// Crashes of static: wideband bursts `db` above the carrier, `burst_seconds` long, at the given moments.
inline void add_static(std::vector<float>& audio, uint32_t rate_hz, std::span<const double> at_seconds,
                       double burst_seconds, double db, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    const double sigma = 0.5 / std::sqrt(2.0) * std::pow(10.0, db / 20);
    for (const double at : at_seconds) {
        const auto first = static_cast<size_t>(at * rate_hz);
        const auto last = std::min(audio.size(), first + static_cast<size_t>(burst_seconds * rate_hz));
        for (size_t i = first; i < last; ++i) {
            audio[i] += static_cast<float>(sigma * normal(random));
        }
    }
}

inline double seconds_of(double ticks) { return ticks / PIT_CLOCK; }

// Every chart the search gives out of the audio, the last one at the end of the input.
inline std::vector<decode::ChartFound> charts_heard(std::span<const float> audio, uint32_t rate_hz,
                                                    std::optional<uint16_t> given_lpm = std::nullopt) {
    constexpr double READ_SECONDS = 10;
    DetectorState detector = make_detector(rate_hz, 0, Detector::decoder);
    decode::EdgeLog log;
    decode::ChartSearch search = decode::make_chart_search(given_lpm, 0);
    std::vector<Ticks> edges;
    std::vector<decode::ChartFound> charts;
    const auto block = static_cast<size_t>(READ_SECONDS * rate_hz);
    for (size_t first = 0; first < audio.size(); first += block) {
        const size_t count = std::min(block, audio.size() - first);
        edges.clear();
        find_edges(detector, audio.subspan(first, count), edges);
        decode::log_edges(log, edges);
        const Ticks reach = tick_of_sample(first + count, rate_hz);
        while (const std::optional<decode::ChartFound> chart = decode::next_chart(search, log, reach)) {
            charts.push_back(*chart);
        }
        decode::drop_edges_before(log, static_cast<Ticks>(decode::search_keeps_from(search)));
    }
    if (const std::optional<decode::ChartFound> chart = decode::last_chart(
            search, log, tick_of_sample(audio.size(), rate_hz), decode::ChartEnd::end_of_input)) {
        charts.push_back(*chart);
    }
    return charts;
}

// The picture lines a chart holds, at its speed.
inline double lines_of(const decode::ChartFound& chart) {
    return (chart.end - chart.picture_from) / (60.0 * PIT_CLOCK / chart.lpm);
}

}  // namespace listening
