// Writes the recordings the decoder's benchmarks read, for timing the whole
// program from outside:
//   bench_recordings chart10 FILE   ten minutes of the demo in noise, 11025 Hz
//   bench_recordings noise MINUTES FILE [white|receiver]
//                                   receiver noise and no fax, 11025 Hz: white,
//                                   or shaped as a receiver's audio passband is
//   bench_recordings hour FILE      the test chart as one chart an hour long
//   bench_recordings demo LPM SNR_DB SECONDS FILE
//                                   the demo broadcast at a speed and in noise
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_file.hpp"

namespace {

constexpr int CHART_SECONDS = 600;
constexpr int HOUR_LINES = 7200;
constexpr uint16_t HOUR_LPM = 120;
constexpr float NOISE_SIGMA = 0.2f;
constexpr double PASSBAND_LOW_HZ = 300.0;
constexpr double PASSBAND_HIGH_HZ = 2700.0;

void write_chart10(const std::string& path) {
    demo::DemoTransmitter transmitter(120, 20.0, 40);
    std::vector<float> samples(static_cast<size_t>(CHART_SECONDS) * demo::DEMO_SAMPLE_RATE_HZ);
    transmitter.render(0, samples);
    write_wav(path, demo::DEMO_SAMPLE_RATE_HZ, samples);
}

void write_demo(const std::string& path, int lpm, double snr_db, double seconds) {
    demo::DemoTransmitter transmitter(static_cast<uint16_t>(lpm), snr_db, 0);
    std::vector<float> samples(static_cast<size_t>(seconds * demo::DEMO_SAMPLE_RATE_HZ));
    transmitter.render(0, samples);
    write_wav(path, demo::DEMO_SAMPLE_RATE_HZ, samples);
}

void write_hour(const std::string& path) {
    demo::Transmission t;
    t.picture = {CHART_WIDTH, CHART_LINES, draw_test_chart(HOUR_LPM)};
    t.lines = HOUR_LINES;
    t.lpm = HOUR_LPM;
    t.snr_db = 20.0;
    demo::DemoTransmitter transmitter(t);
    write_transmission_wav(path, transmitter);
}

// A second-order section of a Butterworth filter (the bilinear transform).
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad butterworth(double corner_hz, double rate_hz, bool high) {
    const double k = std::tan(std::numbers::pi * corner_hz / rate_hz);
    const double q = std::numbers::sqrt2 / 2;
    const double norm = 1 / (1 + k / q + k * k);
    const double a1 = 2 * (k * k - 1) * norm;
    const double a2 = (1 - k / q + k * k) * norm;
    if (high) {
        return {norm, -2 * norm, norm, a1, a2};
    }
    return {k * k * norm, 2 * k * k * norm, k * k * norm, a1, a2};
}

void write_noise(const std::string& path, double minutes, bool receiver) {
    const double rate = demo::DEMO_SAMPLE_RATE_HZ;
    std::mt19937_64 random(0x4E4F495345ull);
    std::normal_distribution<float> gauss(0.0f, NOISE_SIGMA);
    std::vector<Biquad> passband;
    for (int i = 0; i < 2; ++i) {
        passband.push_back(butterworth(PASSBAND_LOW_HZ, rate, true));
        passband.push_back(butterworth(PASSBAND_HIGH_HZ, rate, false));
    }
    std::vector<float> samples(static_cast<size_t>(minutes * 60 * rate));
    for (float& s : samples) {
        double x = gauss(random);
        if (receiver) {
            for (Biquad& b : passband) {
                x = b(x);
            }
            x *= 1.6;  // the passband keeps about that share of the power
        }
        s = static_cast<float>(x);
    }
    write_wav(path, demo::DEMO_SAMPLE_RATE_HZ, samples);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "chart10" && argc == 3) {
        write_chart10(argv[2]);
    } else if (what == "hour" && argc == 3) {
        write_hour(argv[2]);
    } else if (what == "demo" && argc == 6) {
        write_demo(argv[5], std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]));
    } else if (what == "noise" && (argc == 4 || argc == 5)) {
        write_noise(argv[3], std::atof(argv[2]), argc == 5 && std::string(argv[4]) == "receiver");
    } else {
        std::fprintf(stderr, "usage: bench_recordings chart10 FILE | hour FILE | demo LPM SNR_DB SECONDS FILE | noise MINUTES FILE [white|receiver]\n");
        return 2;
    }
    return 0;
}
