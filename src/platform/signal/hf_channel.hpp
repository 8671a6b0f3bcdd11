#pragma once
// The shortwave channel between the station and the receiver: two-path
// Rayleigh fading (the Watterson model, each path's tap a complex Gaussian
// process with a Gaussian Doppler spectrum), a mistuning, another station's
// carrier, static crashes and the receiver's 300-3000 Hz passband. Every value
// is a function of the sample number alone, so any stretch of a recording can
// be rendered on its own.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// Two paths of equal mean power, the second `delay_ms` later; the frequency
// spread is twice the standard deviation of the Gaussian Doppler spectrum.
struct Fading {
    double delay_ms = 0.0;
    double spread_hz = 0.0;
};
// A steady carrier heard at frequency_hz, level_db above the fax's power.
struct Carrier {
    double frequency_hz = 0.0;
    double level_db = 0.0;
};
// Crashes at per_second a second on average, each peaking level_db above the
// fax's power (in the same 3 kHz band as the SNR).
struct Crashes {
    double per_second = 0.0;
    double level_db = 0.0;
};

struct Channel {
    std::optional<Fading> fading;
    double offset_hz = 0.0;  // every tone of the fax moved by this much
    std::optional<Carrier> carrier;
    std::optional<Crashes> crashes;
};

constexpr double FADING_DELAY_MS_LIMIT = 10.0;
constexpr double FADING_SPREAD_HZ_LIMIT = 50.0;
constexpr double OFFSET_HZ_LIMIT = 1000.0;
constexpr double CARRIER_DB_LOWEST = -60.0;
constexpr double CARRIER_DB_HIGHEST = 30.0;
constexpr double CRASHES_PER_SECOND_LIMIT = 100.0;
constexpr double CRASH_DB_LOWEST = -30.0;
constexpr double CRASH_DB_HIGHEST = 40.0;
constexpr double PASSBAND_LOW_HZ = 300.0;
constexpr double PASSBAND_HIGH_HZ = 3000.0;

// No fading, offset, carrier or crashes: the channel leaves the signal as it is.
bool is_clear(const Channel& channel);
// What is wrong with a channel heard at sample_rate_hz, in a line; empty when nothing is.
std::string channel_fault(const Channel& channel, uint32_t sample_rate_hz);

// quiet, moderate, disturbed and flutter; nullopt for any other name.
std::optional<Fading> fading_named(std::string_view name);

// One path's tap: a sum of complex sinusoids of Gaussian-distributed Doppler
// frequencies and random phases, of unit mean power.
struct FadingPath {
    std::vector<double> doppler_hz;
    std::vector<double> phase_cycles;
    double amplitude = 0.0;  // of each sinusoid
};
// Path 0 or 1 of a fading of spread_hz, the same for the same seed.
FadingPath fading_path(double spread_hz, uint64_t seed, unsigned path);
std::complex<double> tap_at(const FadingPath& path, double seconds);
// The taps of samples first .. first + out.size() - 1: tap_at on a grid of
// TAP_STEP samples, straight between, the same whatever the stretch.
constexpr uint64_t TAP_STEP = 8;
void taps_of(const FadingPath& path, uint32_t sample_rate_hz, uint64_t first, std::span<std::complex<double>> out);
// The second path's delay in whole samples.
uint64_t delay_samples(const Fading& fading, uint32_t sample_rate_hz);

// A crash of static: where it starts.
struct Crash {
    uint64_t start_sample;
};
// How long a crash lasts: it decays by a time constant of CRASH_DECAY_MS.
constexpr double CRASH_DECAY_MS = 2.0;
constexpr double CRASH_LENGTH_MS = 8 * CRASH_DECAY_MS;
// The crashes that start at samples from .. until - 1, in order: a Poisson
// stream, each second's count and places drawn from the seed and the second.
std::vector<Crash> crashes_between(double per_second, uint64_t seed, uint32_t sample_rate_hz, uint64_t from,
                                   uint64_t until);
uint64_t crash_length_samples(uint32_t sample_rate_hz);
// The crash's amplitude, 1 at its start, `samples` after its start.
double crash_envelope(uint64_t samples, uint32_t sample_rate_hz);

// The receiver's passband, 300-3000 Hz: a linear-phase FIR of odd length, its
// middle tap the sample itself, so that the band is not delayed.
std::vector<float> passband_taps(uint32_t sample_rate_hz);

}  // namespace demo
