#include "platform/signal/zero_crossing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr uint32_t RATES_HZ[] = {7119, 8000, 11025, 44100, 48000};
constexpr double SETTLE_SECONDS = 0.05;

std::vector<float> tone(double frequency_hz, uint32_t rate_hz, double seconds, double amplitude = 0.5) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate_hz));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency_hz * static_cast<double>(i) / rate_hz + 0.3));
    }
    return samples;
}

constexpr Detector DETECTORS[] = {Detector::receiver, Detector::decoder};

const char* name_of(Detector kind) { return kind == Detector::receiver ? "receiver" : "decoder"; }

std::vector<Ticks> edges_of(std::span<const float> samples, uint32_t rate_hz, Detector kind = Detector::receiver) {
    DetectorState detector = make_detector(rate_hz, 0, kind);
    std::vector<Ticks> edges;
    find_edges(detector, samples, edges);
    return edges;
}

// Full periods as the edge logic forms them: the sum of the last two half
// periods, that is the distance between every edge and the one two before it.
std::vector<double> periods_after(const std::vector<Ticks>& edges, Ticks settled) {
    std::vector<double> periods;
    for (size_t i = 2; i < edges.size(); ++i) {
        if (edges[i - 2] >= settled) {
            periods.push_back(static_cast<double>(edges[i] - edges[i - 2]));
        }
    }
    return periods;
}

const Ticks SETTLED = static_cast<Ticks>(SETTLE_SECONDS * PIT_CLOCK);

// Single periods formed from whole-tick instants are within one tick of the
// true period; their mean shows the placement itself has no bias.
TEST(ZeroCrossing, PeriodsOfPureTonesAreWithinOneTickAtEveryRate) {
    for (const Detector kind : DETECTORS) {
        for (const uint32_t rate : RATES_HZ) {
            double worst = 0.0;
            double worst_mean = 0.0;
            for (double frequency = 1000.0; frequency <= 2900.0; frequency += 50.0) {
                const std::vector<double> periods = periods_after(edges_of(tone(frequency, rate, 0.25), rate, kind), SETTLED);
                const double expected = PIT_CLOCK / frequency;
                ASSERT_GT(static_cast<double>(periods.size()), 2 * frequency * 0.19) << rate << " Hz, tone " << frequency;
                double sum = 0.0;
                for (const double period : periods) {
                    worst = std::max(worst, std::fabs(period - expected));
                    ASSERT_LE(std::fabs(period - expected), 1.0) << rate << " Hz, tone " << frequency;
                    sum += period;
                }
                const double mean_error = std::fabs(sum / static_cast<double>(periods.size()) - expected);
                EXPECT_LT(mean_error, 0.02) << rate << " Hz, tone " << frequency;
                worst_mean = std::max(worst_mean, mean_error);
            }
            std::printf("  %s, %5u Hz: worst period error %.4f ticks, worst mean error %.4f\n", name_of(kind), rate, worst,
                        worst_mean);
        }
    }
}

TEST(ZeroCrossing, NoiseWidensTheSpreadOfPeriodsGracefully) {
    struct NoiseCase {
        double snr_db;
        double mean_limit_ticks;  // loose: a small share of the 628-tick period
    };
    constexpr NoiseCase cases[] = {{30, 6}, {20, 20}, {10, 60}};
    constexpr uint32_t rate = 11025;
    constexpr double frequency = 1900.0;
    constexpr double amplitude = 0.5;
    for (const NoiseCase& c : cases) {
        // White noise whose share in a 3 kHz band is snr_db below the tone.
        const double signal_power = amplitude * amplitude / 2;
        const double sigma = std::sqrt(signal_power / std::pow(10.0, c.snr_db / 10) * rate / 6000.0);
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, sigma);
        std::vector<float> samples = tone(frequency, rate, 2.0, amplitude);
        for (float& s : samples) {
            s += static_cast<float>(gauss(random));
        }
        const std::vector<double> periods = periods_after(edges_of(samples, rate), SETTLED);
        double sum = 0.0;
        double worst = 0.0;
        for (const double period : periods) {
            const double error = std::fabs(period - PIT_CLOCK / frequency);
            sum += error;
            worst = std::max(worst, error);
        }
        const double mean = sum / static_cast<double>(periods.size());
        std::printf("  %2.0f dB SNR: mean period error %.2f ticks, worst %.1f\n", c.snr_db, mean, worst);
        EXPECT_LT(mean, c.mean_limit_ticks) << c.snr_db << " dB";
        EXPECT_NEAR(static_cast<double>(periods.size()), 2 * frequency * (2.0 - SETTLE_SECONDS), 0.1 * 2 * frequency)
            << c.snr_db << " dB";
    }
}

// Black and white pixels as the fax sends them, `seconds` long, with white
// noise of deviation noise_sigma from `noisy_from` seconds on.
std::vector<float> fax_pixels(uint32_t rate, double seconds, double noisy_from, double noise_sigma) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> gray(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, noise_sigma);
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    double phase = 0.0;
    double frequency = 1500.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i % 6 == 0) {
            frequency = 1500.0 + 800.0 * gray(random);
        }
        phase += frequency / rate;
        const double added = static_cast<double>(i) >= noisy_from * rate ? noise(random) : 0.0;
        samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * phase) + added);
    }
    return samples;
}

// Black and white pixels as the fax sends them, with noise: the edges must not
// depend on how the audio is cut into blocks, also where the decoder's band
// changes as the noise sets in.
TEST(ZeroCrossing, EdgesDoNotDependOnTheBlockSize) {
    for (const uint32_t rate : {8000u, 11025u}) {
    const std::vector<float> samples = fax_pixels(rate, 1.5, 0.7, 0.05);
    for (const Detector kind : DETECTORS) {
        const std::vector<Ticks> whole = edges_of(samples, rate, kind);
        ASSERT_GT(whole.size(), 2000u);
        for (const size_t block : {size_t{1}, size_t{7}, size_t{256}, size_t{5000}}) {
            DetectorState detector = make_detector(rate, 0, kind);
            std::vector<Ticks> edges;
            for (size_t at = 0; at < samples.size(); at += block) {
                const size_t count = std::min(block, samples.size() - at);
                find_edges(detector, std::span<const float>(samples).subspan(at, count), edges);
            }
            EXPECT_EQ(edges, whole) << name_of(kind) << ", blocks of " << block;
        }
    }
    }
}

// The decoder listens over its wider band while the band beyond the narrow
// one is quiet: on clean audio, not in white noise 15 dB down, and again once
// it is quiet; never at a rate too low for the band.
TEST(ZeroCrossing, TheDecodersBandFollowsTheNoise) {
    const auto wide_after = [](uint32_t rate, const std::vector<float>& samples) {
        DetectorState detector = make_detector(rate, 0, Detector::decoder);
        std::vector<Ticks> edges;
        find_edges(detector, samples, edges);
        return detector.wide;
    };
    constexpr double QUIET = 1e9;
    // 0.4 amplitude: 15 dB below it in a 3 kHz band, at 11025 Hz.
    const double sigma = std::sqrt(0.08 / std::pow(10.0, 1.5) * 11025 / 6000.0);
    EXPECT_TRUE(wide_after(11025, fax_pixels(11025, 2.0, QUIET, 0.0)));
    EXPECT_FALSE(wide_after(11025, fax_pixels(11025, 2.0, 0.0, sigma)));
    std::vector<float> clears = fax_pixels(11025, 2.0, 0.0, sigma);
    const std::vector<float> clean = fax_pixels(11025, 2.0, QUIET, 0.0);
    clears.insert(clears.end(), clean.begin(), clean.end());
    EXPECT_TRUE(wide_after(11025, clears));
    EXPECT_FALSE(wide_after(8000, fax_pixels(8000, 2.0, QUIET, 0.0)));
}

TEST(ZeroCrossing, InstantsCountFromTheStreamIndexOfTheFirstSample) {
    constexpr uint32_t rate = 11025;
    const std::vector<float> samples = tone(2100.0, rate, 0.2);
    const std::vector<Ticks> from_zero = edges_of(samples, rate);
    DetectorState later = make_detector(rate, rate);  // the same audio one second on
    std::vector<Ticks> shifted;
    find_edges(later, samples, shifted);
    ASSERT_EQ(shifted.size(), from_zero.size());
    for (size_t i = 0; i < shifted.size(); ++i) {
        EXPECT_EQ(shifted[i], from_zero[i] + PIT_CLOCK);
    }
}

TEST(ZeroCrossing, SamplesAndTicksConvertBothWays) {
    for (const uint32_t rate : RATES_HZ) {
        for (const uint64_t sample : {uint64_t{0}, uint64_t{1}, uint64_t{rate - 1}, uint64_t{rate}, uint64_t{123456789}}) {
            const Ticks at = tick_of_sample(sample, rate);
            EXPECT_EQ(first_sample_at(at, rate), sample) << rate;
            EXPECT_EQ(first_sample_at(at + 1, rate), sample + 1) << rate;
        }
    }
    EXPECT_EQ(tick_of_sample(11025, 11025), PIT_CLOCK);
}

TEST(ZeroCrossing, SilenceAndDirectCurrentGiveNoEdges) {
    constexpr uint32_t rate = 11025;
    EXPECT_TRUE(edges_of(std::vector<float>(rate, 0.0f), rate).empty());
    // A step to a constant rings the band-pass briefly, then nothing more.
    for (const std::vector<Ticks>& edges : {edges_of(std::vector<float>(rate, 0.7f), rate),
                                            edges_of(std::vector<float>(rate, -1.0f), rate)}) {
        for (const Ticks at : edges) {
            EXPECT_LT(at, PIT_CLOCK / 10);
        }
    }
}

// Hard clipping in the sampled signal folds harmonics back into the band at
// low rates, which makes single periods wobble; the tone stays the same tone.
TEST(ZeroCrossing, ClippedToneKeepsItsFrequency) {
    constexpr double frequency = 1300.0;
    const double expected = PIT_CLOCK / frequency;
    for (const uint32_t rate : {8000u, 44100u}) {
        std::vector<float> samples = tone(frequency, rate, 0.5, 20.0);
        for (float& s : samples) {
            s = std::clamp(s, -1.0f, 1.0f);
        }
        const std::vector<Ticks> edges = edges_of(samples, rate);
        const std::vector<double> periods = periods_after(edges, SETTLED);
        ASSERT_GT(periods.size(), 1000u) << rate;
        double sum = 0.0;
        for (const double period : periods) {
            EXPECT_NEAR(period, expected, 0.25 * expected) << rate;
            sum += period;
        }
        EXPECT_NEAR(sum / static_cast<double>(periods.size()), expected, 1.0) << rate;
    }
}

TEST(ZeroCrossing, NonFiniteAndHugeSamplesDoNotPoisonTheDetector) {
    constexpr uint32_t rate = 11025;
    std::vector<float> samples = tone(1700.0, rate, 2.0);
    for (size_t i = rate / 2; i < rate / 2 + 50; ++i) {
        samples[i] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                     : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                  : -1.0e30f;
    }
    const std::vector<Ticks> edges = edges_of(samples, rate);
    EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end()));
    // A second after the burst the tone is measured as before.
    const std::vector<double> periods = periods_after(edges, static_cast<Ticks>(1.5 * PIT_CLOCK));
    ASSERT_GT(periods.size(), 1000u);
    for (const double period : periods) {
        EXPECT_NEAR(period, PIT_CLOCK / 1700.0, 1.0);
    }
}

// A fax-like tone, its frequency swinging smoothly over black and white, as
// the air carries it: the same at every instant whatever the sample rate.
double swinging_tone_at(double seconds) {
    constexpr double CENTRE_HZ = 1900.0;
    constexpr double SWING_HZ = 400.0;
    constexpr double SWING_RATE_HZ = 37.0;
    const double swing = SWING_HZ / (2 * std::numbers::pi * SWING_RATE_HZ) *
                         std::sin(2 * std::numbers::pi * SWING_RATE_HZ * seconds);
    return 0.4 * std::sin(2 * std::numbers::pi * (CENTRE_HZ * seconds + swing) + 0.3);
}

std::vector<Ticks> decoder_edges_of_swinging_tone(uint32_t rate_hz, uint64_t first_sample, double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate_hz));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(swinging_tone_at(static_cast<double>(first_sample + i) / rate_hz));
    }
    DetectorState detector = make_detector(rate_hz, first_sample, Detector::decoder);
    std::vector<Ticks> edges;
    find_edges(detector, samples, edges);
    return edges;
}

struct RateCase {
    const char* name;
    uint32_t rate_hz;
    double allowed_ticks;  // the resampler's own error; none at the decoder's rate
};

class DecoderAtAnyRate : public ::testing::TestWithParam<RateCase> {};

// The decoder takes faster input down to its own rate before its band-pass:
// the same audio gives the same crossings, on the input's own clock, whichever
// rate it comes at and whichever sample it starts from.
TEST_P(DecoderAtAnyRate, HearsTheSameCrossingsAsAtItsOwnRate) {
    const RateCase& c = GetParam();
    constexpr uint32_t OWN_RATE_HZ = 11025;
    constexpr double SECONDS = 1.5;
    // The probe decides the band over its first stretches.
    constexpr double SETTLE_S = 0.9;
    const std::vector<Ticks> own = decoder_edges_of_swinging_tone(OWN_RATE_HZ, 0, SECONDS + 2.0);
    for (const uint64_t first_second_share : {0u, 1u, 7u, 333u}) {
        // From the start, and from a moment a fraction of a second in.
        const uint64_t first = first_second_share == 0 ? 0 : c.rate_hz + c.rate_hz / first_second_share;
        const std::vector<Ticks> edges = decoder_edges_of_swinging_tone(c.rate_hz, first, SECONDS);
        const Ticks from = tick_of_sample(first, c.rate_hz) + static_cast<Ticks>(SETTLE_S * PIT_CLOCK);
        const Ticks until = tick_of_sample(first, c.rate_hz) + static_cast<Ticks>((SECONDS - 0.01) * PIT_CLOCK);
        size_t near = 0;
        size_t compared = 0;
        double worst = 0.0;
        for (const Ticks at : edges) {
            if (at < from || at > until) {
                continue;
            }
            while (near + 1 < own.size() && own[near + 1] <= at) {
                ++near;
            }
            const double off = std::min(std::fabs(static_cast<double>(at) - static_cast<double>(own[near])),
                                        near + 1 < own.size() ? std::fabs(static_cast<double>(own[near + 1]) - static_cast<double>(at)) : 1e9);
            worst = std::max(worst, off);
            ++compared;
        }
        std::printf("  %5u Hz from sample %llu: %zu crossings, worst %.3f ticks from those at %u Hz\n", c.rate_hz,
                    static_cast<unsigned long long>(first), compared, worst, OWN_RATE_HZ);
        EXPECT_GT(compared, static_cast<size_t>(2 * 1900 * (SECONDS - SETTLE_S - 0.05))) << "from sample " << first;
        EXPECT_LE(worst, c.allowed_ticks) << "from sample " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DecoderAtAnyRate,
                         ::testing::Values(RateCase{"own_rate", 11025, 0.0}, RateCase{"just_above", 12000, 1.0},
                                           RateCase{"wideband", 16000, 1.0}, RateCase{"half_cd", 22050, 1.0},
                                           RateCase{"cd", 44100, 1.0}, RateCase{"studio", 48000, 1.0},
                                           RateCase{"studio_double", 96000, 1.0}, RateCase{"highest", 384000, 1.0}),
                         [](const ::testing::TestParamInfo<RateCase>& param) { return param.param.name; });

}  // namespace
