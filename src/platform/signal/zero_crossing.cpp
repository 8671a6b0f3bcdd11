#include "platform/signal/zero_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <complex>  // before liquid.h, which then takes std::complex for its complex type
#include <numbers>

#include <liquid/liquid.h>

namespace {

constexpr double BAND_LOW_HZ = 900.0;
constexpr double BAND_HIGH_HZ = 3100.0;
// Keeps the upper band edge clear of the Nyquist frequency at low rates
// (at 7119 Hz it comes down to 3061 Hz).
constexpr double BAND_HIGH_OF_RATE = 0.43;

// The decoder's band-pass: flat and linear in phase over black, white and the
// sidebands that single-pixel detail puts around them, so that a pixel's step
// of frequency passes whole and on time; wide transitions keep it short (25
// taps at 11025 Hz), its transient within a pixel at 120 lines a minute.
// Measured on single-pixel detail against the fax band, longer filters and
// the elliptic one, this shape scored best clean and in noise alike.
constexpr double DECODER_BAND_LOW_HZ = 500.0;
constexpr double DECODER_BAND_HIGH_HZ = 3500.0;
constexpr double DECODER_TRANSITION_HZ = 400.0;
constexpr double DECODER_HALF_SPAN_SECONDS = 12.0 / 11025.0;

// Elliptic band-pass: a third-order prototype gives three second-order sections.
constexpr unsigned BAND_PASS_ORDER = 3;
constexpr float PASS_RIPPLE_DB = 0.5f;
constexpr float STOP_ATTENUATION_DB = 60.0f;

constexpr size_t CHUNK_SAMPLES = 1024;

// Samples are clamped to this and NaN becomes silence, so the filter state
// stays finite whatever the input.
constexpr float INPUT_LIMIT = 1.0e4f;
// A constant far below any audio, which the band-pass removes, keeps the filter
// state out of the slow denormal range when the input falls silent.
constexpr float DENORMAL_GUARD = 1.0e-18f;
// Crossings of a signal smaller than this (-140 dB of full scale) are
// arithmetic residue, not audio.
constexpr float SILENCE_LEVEL = 1.0e-7f;
// A local cosine of the sample step this close to +-1 means no sinusoid fits.
constexpr double COSINE_LIMIT = 0.999999;

iirfilt_rrrf as_iir(const DetectorState& state) { return static_cast<iirfilt_rrrf>(state.band_pass.get()); }

float sanitized(float x) {
    if (!(std::fabs(x) <= INPUT_LIMIT)) {
        x = std::isnan(x) ? 0.0f : std::copysign(INPUT_LIMIT, x);
    }
    return x + DENORMAL_GUARD;
}

double linear_fraction(double x1, double x2) { return x1 / (x1 - x2); }

// atan2 from a polynomial (Abramowitz and Stegun 4.4.49, within 2e-8 rad on
// [0, 1]) and the octant: the library's is most of the detector's time.
float arctangent(float y, float x) {
    constexpr float C[] = {1.0f,           -0.3333314528f, 0.1999355085f, -0.1420889944f, 0.1065626393f,
                           -0.0752896400f, 0.0429096138f,  -0.0161657367f, 0.0028662257f};
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float big = std::max(ax, ay);
    if (big == 0.0f) {
        return 0.0f;
    }
    const float z = std::min(ax, ay) / big;
    const float z2 = z * z;
    float sum = C[8];
    for (int k = 7; k >= 0; --k) {
        sum = sum * z2 + C[k];
    }
    float angle = z * sum;
    if (ay > ax) {
        angle = std::numbers::pi_v<float> / 2 - angle;
    }
    if (x < 0.0f) {
        angle = std::numbers::pi_v<float> - angle;
    }
    return y < 0.0f ? -angle : angle;
}

// Where between x1 (at 0) and x2 (at 1) the signal crosses zero. Over four
// samples the band-passed signal is locally a sinusoid: the cosine of its step
// follows from x[n-1] + x[n+1] = 2 cos(w) x[n] (least squares over both
// middle samples), and the crossing is the root of a cos(w t) + b sin(w t)
// through x1 and x2. Straight interpolation would be far off near 2900 Hz at
// low rates, where samples lie more than 100 degrees apart.
double crossing_fraction(double x0, double x1, double x2, double x3) {
    const double cos_step = (x1 * (x0 + x2) + x2 * (x1 + x3)) / (2.0 * (x1 * x1 + x2 * x2));
    if (!(std::fabs(cos_step) < COSINE_LIMIT)) {
        return linear_fraction(x1, x2);
    }
    const double sin_step = std::sqrt(1.0 - cos_step * cos_step);
    const double a = x1;
    const double b = (x2 - x1 * cos_step) / sin_step;
    // Single precision angles place the crossing to a hundred-thousandth of a tick.
    const float step = arctangent(static_cast<float>(sin_step), static_cast<float>(cos_step));
    float root = arctangent(static_cast<float>(b), static_cast<float>(a)) + std::numbers::pi_v<float> / 2;
    if (root < 0) {
        root += std::numbers::pi_v<float>;
    } else if (root >= std::numbers::pi_v<float>) {
        root -= std::numbers::pi_v<float>;
    }
    const double fraction = static_cast<double>(root) / step;
    return fraction <= 1.0 ? fraction : linear_fraction(x1, x2);
}

// The instant of stream position index + fraction, rounded to the tick, in
// integers as far as they go so that it stays exact after days of audio.
Ticks instant_ticks(uint64_t index, double fraction, uint32_t sample_rate_hz) {
    const uint64_t whole = index * PIT_CLOCK;
    const uint64_t remainder = whole % sample_rate_hz;
    const double rest = (static_cast<double>(remainder) + fraction * PIT_CLOCK) / sample_rate_hz;
    return whole / sample_rate_hz + static_cast<Ticks>(rest + 0.5);
}

void scan_chunk(DetectorState& state, std::span<const float> filtered, std::vector<Ticks>& edges_out) {
    float x0 = state.recent[0];
    float x1 = state.recent[1];
    float x2 = state.recent[2];
    for (const float x3 : filtered) {
        const bool crossed = (x1 > 0.0f) != (x2 > 0.0f);
        if (crossed && state.samples_seen >= 2 && std::max(std::fabs(x1), std::fabs(x2)) >= SILENCE_LEVEL) {
            const double fraction = crossing_fraction(x0, x1, x2, x3);
            edges_out.push_back(instant_ticks(state.next_sample - 2, fraction, state.sample_rate_hz));
        }
        x0 = x1;
        x1 = x2;
        x2 = x3;
        ++state.next_sample;
        ++state.samples_seen;
    }
    state.recent = {x0, x1, x2};
}

iirfilt_rrrf receiver_band_pass(uint32_t rate) {
    const FaxBand band = fax_band(rate, Detector::receiver);
    // liquid's band-pass takes the lower edge and a centre frequency whose
    // cosine sets where the upper edge falls.
    const double low = 2 * std::numbers::pi * band.low_hz / rate;
    const double high = 2 * std::numbers::pi * band.high_hz / rate;
    const double centre = std::acos(std::cos((high + low) / 2) / std::cos((high - low) / 2));
    return iirfilt_rrrf_create_prototype(LIQUID_IIRDES_ELLIP, LIQUID_IIRDES_BANDPASS, LIQUID_IIRDES_SOS,
                                         BAND_PASS_ORDER, static_cast<float>(band.low_hz / rate),
                                         static_cast<float>(centre / (2 * std::numbers::pi)), PASS_RIPPLE_DB,
                                         STOP_ATTENUATION_DB);
}

unsigned decoder_taps(uint32_t rate) {
    return 2 * static_cast<unsigned>(std::lround(DECODER_HALF_SPAN_SECONDS * rate)) + 1;
}

// Parks-McClellan: stop below and above, flat in between.
std::vector<float> decoder_band_pass(uint32_t rate) {
    const FaxBand band = fax_band(rate, Detector::decoder);
    const auto at = [rate](double hz) { return static_cast<float>(hz / rate); };
    float edges[] = {0.0f, at(band.low_hz - DECODER_TRANSITION_HZ), at(band.low_hz), at(band.high_hz),
                     at(band.high_hz + DECODER_TRANSITION_HZ), 0.5f};
    float response[] = {0.0f, 1.0f, 0.0f};
    float weights[] = {1.0f, 1.0f, 1.0f};
    liquid_firdespm_wtype weighting[] = {LIQUID_FIRDESPM_FLATWEIGHT, LIQUID_FIRDESPM_FLATWEIGHT,
                                         LIQUID_FIRDESPM_FLATWEIGHT};
    std::vector<float> taps(decoder_taps(rate));
    firdespm_run(static_cast<unsigned>(taps.size()), 3, edges, response, weights, weighting, LIQUID_FIRDESPM_BANDPASS,
                 taps.data());
    return taps;
}

// The FIR over the samples in the window after the history it keeps; written
// tap by tap so that the compiler runs it across many samples at once.
void run_fir(DetectorState& state, size_t count) {
    const size_t history = state.taps.size() - 1;
    float* __restrict out = state.filtered.data();
    std::fill(out, out + count, 0.0f);
    for (size_t k = 0; k < state.taps.size(); ++k) {
        // The taps are symmetric: tap k meets the sample k places back from the newest.
        const float tap = state.taps[k];
        const float* __restrict in = state.window.data() + k;
        for (size_t i = 0; i < count; ++i) {
            out[i] += tap * in[i];
        }
    }
    std::copy(state.window.begin() + static_cast<std::ptrdiff_t>(count),
              state.window.begin() + static_cast<std::ptrdiff_t>(count + history), state.window.begin());
}

}  // namespace

void LiquidIirDeleter::operator()(void* filter) const {
    iirfilt_rrrf_destroy(static_cast<iirfilt_rrrf>(filter));
}

FaxBand fax_band(uint32_t sample_rate_hz, Detector kind) {
    if (kind == Detector::decoder) {
        return {DECODER_BAND_LOW_HZ, std::min(DECODER_BAND_HIGH_HZ, BAND_HIGH_OF_RATE * sample_rate_hz)};
    }
    return {BAND_LOW_HZ, std::min(BAND_HIGH_HZ, BAND_HIGH_OF_RATE * sample_rate_hz)};
}

DetectorState make_detector(double sample_rate_hz, uint64_t first_sample, Detector kind) {
    DetectorState state;
    state.sample_rate_hz = static_cast<uint32_t>(std::lround(sample_rate_hz));
    state.next_sample = first_sample;
    if (kind == Detector::receiver) {
        state.band_pass.reset(receiver_band_pass(state.sample_rate_hz));
    } else {
        state.taps = decoder_band_pass(state.sample_rate_hz);
        state.window.assign(state.taps.size() - 1 + CHUNK_SAMPLES, 0.0f);
    }
    state.filtered.resize(CHUNK_SAMPLES);
    return state;
}

void find_edges(DetectorState& state, std::span<const float> samples, std::vector<Ticks>& edges_out) {
    while (!samples.empty()) {
        const size_t count = std::min(samples.size(), CHUNK_SAMPLES);
        if (state.band_pass) {
            std::transform(samples.begin(), samples.begin() + count, state.filtered.begin(), sanitized);
            iirfilt_rrrf_execute_block(as_iir(state), state.filtered.data(), static_cast<unsigned>(count),
                                       state.filtered.data());
        } else {
            std::transform(samples.begin(), samples.begin() + count,
                           state.window.begin() + static_cast<std::ptrdiff_t>(state.taps.size() - 1), sanitized);
            run_fir(state, count);
        }
        for (size_t i = 0; i < count; ++i) {
            state.band_energy += static_cast<double>(state.filtered[i]) * state.filtered[i];
        }
        scan_chunk(state, std::span<const float>(state.filtered.data(), count), edges_out);
        samples = samples.subspan(count);
    }
}

Ticks tick_of_sample(uint64_t index, uint32_t sample_rate_hz) { return index * PIT_CLOCK / sample_rate_hz; }

uint64_t first_sample_at(Ticks t, uint32_t sample_rate_hz) {
    return (t * sample_rate_hz + PIT_CLOCK - 1) / PIT_CLOCK;
}
