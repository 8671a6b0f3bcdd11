#include "support/reference_receiver.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;
// The transition from the low-pass's pass band to its stop band.
constexpr double TRANSITION_HZ = 1000.0;
// A Blackman window's transition is about 5.5 sample rates over the length.
constexpr double BLACKMAN_TRANSITION_WIDTH = 5.5;

// A windowed-sinc low-pass of odd length, unit gain at 0 Hz; its delay is (length - 1) / 2 samples.
std::vector<double> lowpass_taps(double cutoff_hz, double rate_hz) {
    const auto half = static_cast<int>(std::ceil(BLACKMAN_TRANSITION_WIDTH * rate_hz / TRANSITION_HZ / 2));
    const int length = 2 * half + 1;
    const double cutoff = cutoff_hz / rate_hz;
    std::vector<double> taps(static_cast<size_t>(length));
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        const int k = i - half;
        const double sinc = k == 0 ? 2 * cutoff : std::sin(TWO_PI * cutoff * k) / (std::numbers::pi * k);
        const double w = TWO_PI * i / (length - 1);
        const double blackman = 0.42 - 0.5 * std::cos(w) + 0.08 * std::cos(2 * w);
        taps[static_cast<size_t>(i)] = sinc * blackman;
        sum += taps[static_cast<size_t>(i)];
    }
    for (double& tap : taps) {
        tap /= sum;
    }
    return taps;
}

// The audio mixed down by centre_hz, for samples first .. first + count - 1; silence outside the recording.
std::vector<std::complex<double>> baseband(std::span<const float> samples, int64_t first, int64_t count, double centre_hz,
                                           double rate_hz) {
    std::vector<std::complex<double>> mixed(static_cast<size_t>(std::max<int64_t>(count, 0)));
    const double cycles_per_sample = centre_hz / rate_hz;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = first + i;
        if (n < 0 || n >= static_cast<int64_t>(samples.size())) {
            continue;
        }
        // Whole cycles dropped before the angle is taken, so that late samples keep their precision.
        const double cycles = static_cast<double>(n) * cycles_per_sample;
        const double angle = TWO_PI * (cycles - std::floor(cycles));
        mixed[static_cast<size_t>(i)] = static_cast<double>(samples[static_cast<size_t>(n)]) * std::polar(1.0, -angle);
    }
    return mixed;
}

// The cut-off, brought below the nearest image of the band that mixing down leaves:
// the band's mirror below 0 Hz, or its alias from above half the sample rate.
double cutoff_hz(const ReferenceInput& in, double centre_hz) {
    const double lowest_hz = std::min(in.black_hz, in.white_hz);
    const double highest_hz = std::max(in.black_hz, in.white_hz);
    const double nearest_image_hz = std::min(centre_hz + lowest_hz, in.sample_rate_hz - centre_hz - highest_hz);
    return std::min(in.lowpass_hz, nearest_image_hz - TRANSITION_HZ);
}

}  // namespace

LineTiming line_timing_of(const demo::DemoTransmitter& transmitter) {
    return {transmitter.line_start_sample(0), transmitter.line_samples()};
}

demo::Picture reference_receive(const ReferenceInput& in) {
    demo::Picture picture{std::max(in.width, 0), std::max(in.lines, 0), {}};
    picture.grays.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.lines), 0);
    if (picture.grays.empty() || in.sample_rate_hz == 0 || in.timing.line_samples <= 0) {
        return picture;
    }
    const double rate_hz = in.sample_rate_hz;
    const double centre_hz = (in.black_hz + in.white_hz) / 2;
    const std::vector<double> taps = lowpass_taps(cutoff_hz(in, centre_hz), rate_hz);
    const auto delay = static_cast<int64_t>(taps.size() / 2);

    // The phase at each sample from the one before the first pixel's start to the one after the last's end, unwrapped.
    const double pixel_samples = in.timing.line_samples / picture.width;
    const auto first = static_cast<int64_t>(std::floor(in.timing.first_line_sample)) - 1;
    const auto last = static_cast<int64_t>(std::ceil(in.timing.first_line_sample + in.timing.line_samples * picture.lines)) + 2;
    const auto span = static_cast<int64_t>(taps.size());
    const std::vector<std::complex<double>> mixed = baseband(in.samples, first - span, last - first + 2 * span, centre_hz, rate_hz);
    // Filtered sample k stands for audio sample k - delay: its value at audio sample n is at index n - first + span + delay
    // of the filter's output, which sums mixed[index - j] over the taps.
    const auto filtered_at = [&](int64_t n) {
        const int64_t end = n - first + span + delay;
        std::complex<double> sum = 0;
        for (int64_t j = 0; j < span; ++j) {
            sum += taps[static_cast<size_t>(j)] * mixed[static_cast<size_t>(end - j)];
        }
        return sum;
    };
    std::vector<double> phase(static_cast<size_t>(last - first + 1));
    std::complex<double> previous = filtered_at(first);
    for (int64_t n = first + 1; n <= last; ++n) {
        const std::complex<double> z = filtered_at(n);
        phase[static_cast<size_t>(n - first)] = phase[static_cast<size_t>(n - first - 1)] + std::arg(z * std::conj(previous));
        previous = z;
    }

    // The phase at any instant, on the cubic through the four samples round it
    // (slopes from their neighbours): nearer the smooth filtered phase than a straight line.
    const auto phase_at = [&](double sample) {
        const double into = std::clamp(sample - static_cast<double>(first), 1.0, static_cast<double>(last - first - 2));
        const auto at = static_cast<size_t>(into);
        const double t = into - static_cast<double>(at);
        const double slope_at = (phase[at + 1] - phase[at - 1]) / 2;
        const double slope_next = (phase[at + 2] - phase[at]) / 2;
        const double t2 = t * t;
        const double t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * phase[at] + (t3 - 2 * t2 + t) * slope_at + (3 * t2 - 2 * t3) * phase[at + 1] +
               (t3 - t2) * slope_next;
    };
    // A pixel's frequency is the phase it gains over its exact span, ends between samples as a rule.
    const double gray_per_hz = 255.0 / (in.white_hz - in.black_hz);
    for (int y = 0; y < picture.lines; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const double start = in.timing.first_line_sample + y * in.timing.line_samples + x * pixel_samples;
            const double step = phase_at(start + pixel_samples) - phase_at(start);
            const double frequency_hz = centre_hz + step / pixel_samples * rate_hz / TWO_PI;
            picture.grays[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::clamp(std::lround((frequency_hz - in.black_hz) * gray_per_hz), 0L, 255L));
        }
    }
    return picture;
}
