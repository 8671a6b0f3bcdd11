#include "platform/signal/hf_channel.hpp"

#include <algorithm>
#include <cmath>
#include <complex>  // before liquid.h, which then takes std::complex for its complex type
#include <numbers>
#include <utility>

#include <liquid/liquid.h>

namespace demo {

namespace {

constexpr size_t DOPPLER_SINUSOIDS = 48;
constexpr uint64_t PATH_SALT = 0x6A09E667F3BCC909ull;
constexpr uint64_t CRASH_SALT = 0xBB67AE8584CAA73Bull;
constexpr double MS_PER_SECOND = 1000.0;
constexpr double PASSBAND_TRANSITION_HZ = 150.0;
constexpr double PASSBAND_SECONDS = 0.015;

uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A uniform value in (0, 1) from a hash.
double uniform_of(uint64_t bits) { return (static_cast<double>(bits >> 11) + 0.5) / 9007199254740992.0; }

double gaussian_of(uint64_t key) {
    const double u = uniform_of(splitmix64(key));
    const double v = uniform_of(splitmix64(key ^ PATH_SALT));
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

double fraction_of(double cycles) { return cycles - std::floor(cycles); }

bool within(double value, double lowest, double highest) { return value >= lowest && value <= highest; }

// A Poisson count of the given mean, by inversion of one uniform value.
uint64_t poisson_count(double mean, double uniform) {
    double probability = std::exp(-mean);
    double cumulative = probability;
    uint64_t count = 0;
    while (uniform > cumulative && probability > 0.0) {
        ++count;
        probability *= mean / static_cast<double>(count);
        cumulative += probability;
    }
    return count;
}

}  // namespace

bool is_clear(const Channel& channel) {
    return !channel.fading && channel.offset_hz == 0.0 && !channel.carrier && !channel.crashes;
}

std::string channel_fault(const Channel& channel, uint32_t sample_rate_hz) {
    if (channel.fading && (!within(channel.fading->delay_ms, 0.0, FADING_DELAY_MS_LIMIT) ||
                           !within(channel.fading->spread_hz, 0.0, FADING_SPREAD_HZ_LIMIT))) {
        return "a fading's delay must be 0 to 10 ms and its spread 0 to 50 Hz";
    }
    if (!within(channel.offset_hz, -OFFSET_HZ_LIMIT, OFFSET_HZ_LIMIT)) {
        return "the offset must be within 1000 Hz";
    }
    if (channel.carrier && (!(channel.carrier->frequency_hz > 0.0 && channel.carrier->frequency_hz < sample_rate_hz / 2.0) ||
                            !within(channel.carrier->level_db, CARRIER_DB_LOWEST, CARRIER_DB_HIGHEST))) {
        return "a carrier lies between 0 Hz and half the sample rate, -60 to 30 dB";
    }
    if (channel.crashes && (!(channel.crashes->per_second > 0.0 && channel.crashes->per_second <= CRASHES_PER_SECOND_LIMIT) ||
                            !within(channel.crashes->level_db, CRASH_DB_LOWEST, CRASH_DB_HIGHEST))) {
        return "static comes 0 to 100 times a second, -30 to 40 dB";
    }
    return "";
}

std::optional<Fading> fading_named(std::string_view name) {
    constexpr std::pair<std::string_view, Fading> PRESETS[] = {
        {"quiet", {0.5, 0.1}}, {"moderate", {1.0, 0.5}}, {"disturbed", {2.0, 1.0}}, {"flutter", {0.5, 10.0}}};
    for (const auto& [preset, fading] : PRESETS) {
        if (name == preset) {
            return fading;
        }
    }
    return std::nullopt;
}

// The drawn frequencies are centred and scaled to the spread asked for, so
// that a path's spectrum has exactly the spread of the model, not that of one draw.
FadingPath fading_path(double spread_hz, uint64_t seed, unsigned path) {
    FadingPath fading;
    const uint64_t path_seed = splitmix64(seed ^ PATH_SALT ^ (uint64_t{path} + 1) * 0x9E3779B97F4A7C15ull);
    for (size_t n = 0; n < DOPPLER_SINUSOIDS; ++n) {
        fading.doppler_hz.push_back(gaussian_of(path_seed + 2 * n));
        fading.phase_cycles.push_back(uniform_of(splitmix64(path_seed + 2 * n + 1)));
    }
    double mean = 0.0;
    for (const double f : fading.doppler_hz) {
        mean += f / DOPPLER_SINUSOIDS;
    }
    double power = 0.0;
    for (double& f : fading.doppler_hz) {
        f -= mean;
        power += f * f / DOPPLER_SINUSOIDS;
    }
    const double sigma_hz = spread_hz / 2.0;
    for (double& f : fading.doppler_hz) {
        f *= power > 0.0 ? sigma_hz / std::sqrt(power) : 0.0;
    }
    fading.amplitude = 1.0 / std::sqrt(static_cast<double>(DOPPLER_SINUSOIDS));
    return fading;
}

std::complex<double> tap_at(const FadingPath& path, double seconds) {
    std::complex<double> tap;
    for (size_t n = 0; n < path.doppler_hz.size(); ++n) {
        const double angle = 2 * std::numbers::pi * fraction_of(path.doppler_hz[n] * seconds + path.phase_cycles[n]);
        tap += std::polar(path.amplitude, angle);
    }
    return tap;
}

void taps_of(const FadingPath& path, uint32_t sample_rate_hz, uint64_t first, std::span<std::complex<double>> out) {
    const auto grid_tap = [&](uint64_t step) {
        return tap_at(path, static_cast<double>(step * TAP_STEP) / sample_rate_hz);
    };
    uint64_t step = first / TAP_STEP;
    std::complex<double> before = grid_tap(step);
    std::complex<double> after = grid_tap(step + 1);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t sample = first + i;
        if (sample / TAP_STEP != step) {
            step = sample / TAP_STEP;
            before = after;
            after = grid_tap(step + 1);
        }
        const double into = static_cast<double>(sample % TAP_STEP) / TAP_STEP;
        out[i] = before + (after - before) * into;
    }
}

uint64_t delay_samples(const Fading& fading, uint32_t sample_rate_hz) {
    return static_cast<uint64_t>(std::llround(fading.delay_ms * sample_rate_hz / MS_PER_SECOND));
}

std::vector<Crash> crashes_between(double per_second, uint64_t seed, uint32_t sample_rate_hz, uint64_t from,
                                   uint64_t until) {
    std::vector<Crash> crashes;
    if (until <= from || !(per_second > 0.0)) {
        return crashes;
    }
    const uint64_t crash_seed = splitmix64(seed ^ CRASH_SALT);
    for (uint64_t second = from / sample_rate_hz; second * sample_rate_hz < until; ++second) {
        const uint64_t second_seed = splitmix64(crash_seed + second);
        const uint64_t count = poisson_count(per_second, uniform_of(second_seed));
        std::vector<uint64_t> starts;
        for (uint64_t n = 0; n < count; ++n) {
            const double place = uniform_of(splitmix64(second_seed + n + 1));
            starts.push_back(second * sample_rate_hz + static_cast<uint64_t>(place * sample_rate_hz));
        }
        std::sort(starts.begin(), starts.end());
        for (const uint64_t start : starts) {
            if (start >= from && start < until) {
                crashes.push_back({start});
            }
        }
    }
    return crashes;
}

uint64_t crash_length_samples(uint32_t sample_rate_hz) {
    return static_cast<uint64_t>(std::ceil(CRASH_LENGTH_MS * sample_rate_hz / MS_PER_SECOND));
}

double crash_envelope(uint64_t samples, uint32_t sample_rate_hz) {
    if (samples >= crash_length_samples(sample_rate_hz)) {
        return 0.0;
    }
    return std::exp(-static_cast<double>(samples) * MS_PER_SECOND / (CRASH_DECAY_MS * sample_rate_hz));
}

// Parks-McClellan, flat in the band and down outside it.
std::vector<float> passband_taps(uint32_t sample_rate_hz) {
    const auto at = [sample_rate_hz](double hz) { return static_cast<float>(hz / sample_rate_hz); };
    const double top_stop_hz = std::min(PASSBAND_HIGH_HZ + PASSBAND_TRANSITION_HZ, 0.49 * sample_rate_hz);
    float edges[] = {0.0f, at(PASSBAND_LOW_HZ - PASSBAND_TRANSITION_HZ), at(PASSBAND_LOW_HZ), at(PASSBAND_HIGH_HZ),
                     at(top_stop_hz), 0.5f};
    float response[] = {0.0f, 1.0f, 0.0f};
    float weights[] = {1.0f, 1.0f, 1.0f};
    liquid_firdespm_wtype weighting[] = {LIQUID_FIRDESPM_FLATWEIGHT, LIQUID_FIRDESPM_FLATWEIGHT,
                                         LIQUID_FIRDESPM_FLATWEIGHT};
    std::vector<float> taps(2 * static_cast<size_t>(std::lround(PASSBAND_SECONDS * sample_rate_hz / 2)) + 1);
    firdespm_run(static_cast<unsigned>(taps.size()), 3, edges, response, weights, weighting, LIQUID_FIRDESPM_BANDPASS,
                 taps.data());
    return taps;
}

}  // namespace demo
