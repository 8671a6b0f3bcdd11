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
// the elliptic one, this shape scored best in white noise.
constexpr double DECODER_BAND_LOW_HZ = 500.0;
constexpr double DECODER_BAND_HIGH_HZ = 3500.0;
constexpr double DECODER_TRANSITION_HZ = 400.0;
constexpr double DECODER_HALF_SPAN_SECONDS = 12.0 / 11025.0;
// A wider band, as long, keeps fine detail sharper still (up to 8 dB on
// single-pixel stripes at 120 lines a minute) where it lets in no more noise:
// clean audio, or audio through a receiver's filter. It is taken while the
// probe, a band of its own at the top of the wide one and above, hears noise
// at least WIDE_SNR_DB below the signal (in a 3 kHz band), and left below
// NARROW_SNR_DB.
constexpr double WIDE_BAND_LOW_HZ = 300.0;
constexpr double WIDE_BAND_HIGH_HZ = 4300.0;
constexpr double WIDE_TRANSITION_HZ = 250.0;
constexpr double PROBE_LOW_HZ = 4300.0;
constexpr double PROBE_HIGH_HZ = 5100.0;
constexpr double PROBE_OF_RATE = 0.47;  // the probe fits below this share of the rate, or there is none
constexpr double PROBE_SECONDS = 0.006;
constexpr float PROBE_STOP_DB = 60.0f;
constexpr uint64_t PROBE_STEP = 8;          // samples from one probe reading to the next
constexpr uint64_t PROBE_STRETCH = 4096;    // samples over which it decides
constexpr double WIDE_SNR_DB = 26.0;
constexpr double NARROW_SNR_DB = 23.0;
constexpr double NOISE_BAND_HZ = 3000.0;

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
            uint64_t index = state.next_sample - 2;
            double fraction = crossing_fraction(x0, x1, x2, x3) - state.late_samples;
            if (fraction < 0.0) {
                fraction = index > 0 ? fraction + 1.0 : 0.0;
                index -= index > 0 ? 1 : 0;
            }
            edges_out.push_back(instant_ticks(index, fraction, state.sample_rate_hz));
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
std::vector<float> parks_mcclellan_band_pass(uint32_t rate, FaxBand band, double transition_hz) {
    const auto at = [rate](double hz) { return static_cast<float>(hz / rate); };
    float edges[] = {0.0f, at(band.low_hz - transition_hz), at(band.low_hz), at(band.high_hz),
                     at(band.high_hz + transition_hz), 0.5f};
    float response[] = {0.0f, 1.0f, 0.0f};
    float weights[] = {1.0f, 1.0f, 1.0f};
    liquid_firdespm_wtype weighting[] = {LIQUID_FIRDESPM_FLATWEIGHT, LIQUID_FIRDESPM_FLATWEIGHT,
                                         LIQUID_FIRDESPM_FLATWEIGHT};
    std::vector<float> taps(decoder_taps(rate));
    firdespm_run(static_cast<unsigned>(taps.size()), 3, edges, response, weights, weighting, LIQUID_FIRDESPM_BANDPASS,
                 taps.data());
    return taps;
}

bool has_probe(uint32_t rate) { return PROBE_OF_RATE * rate >= PROBE_HIGH_HZ; }

// A Kaiser window's band-pass: a low-pass moved up to the band's middle, far
// down outside it so that the fax signal itself does not reach the probe.
std::vector<float> probe_band_pass(uint32_t rate) {
    std::vector<float> low_pass(2 * static_cast<size_t>(std::lround(PROBE_SECONDS * rate / 2)) + 1);
    const double half_width = (PROBE_HIGH_HZ - PROBE_LOW_HZ) / 2;
    const double centre = (PROBE_HIGH_HZ + PROBE_LOW_HZ) / 2;
    liquid_firdes_kaiser(static_cast<unsigned>(low_pass.size()), static_cast<float>(half_width / rate), PROBE_STOP_DB,
                         0.0f, low_pass.data());
    const double middle = static_cast<double>(low_pass.size() - 1) / 2;
    double gain = 0.0;  // liquid's low-pass is not scaled to pass its band whole
    for (const float tap : low_pass) {
        gain += tap;
    }
    std::vector<float> taps(low_pass.size());
    for (size_t k = 0; k < taps.size(); ++k) {
        taps[k] = static_cast<float>(2 * low_pass[k] / gain *
                                     std::cos(2 * std::numbers::pi * centre / rate * (static_cast<double>(k) - middle)));
    }
    return taps;
}

size_t window_history(const DetectorState& state) { return std::max(state.taps.size(), state.probe_taps.size()) - 1; }

// A symmetric FIR over `count` samples of the window from `from` on: the
// newest sample of output i is window[history + from + i]. Written tap by tap
// so that the compiler runs it across many samples at once.
void run_fir(const DetectorState& state, const std::vector<float>& taps, size_t from, size_t count, float* out) {
    const size_t offset = window_history(state) + 1 - taps.size() + from;
    float* __restrict result = out;
    std::fill(result, result + count, 0.0f);
    for (size_t k = 0; k < taps.size(); ++k) {
        const float tap = taps[k];
        const float* __restrict in = state.window.data() + offset + k;
        for (size_t i = 0; i < count; ++i) {
            result[i] += tap * in[i];
        }
    }
}

// The output of a band-pass for sample j of the block (j < 0: of the block before).
float output_at(const DetectorState& state, const std::vector<float>& taps, std::ptrdiff_t j) {
    const auto newest = static_cast<std::ptrdiff_t>(window_history(state)) + j;
    const float* in = state.window.data() + newest + 1 - static_cast<std::ptrdiff_t>(taps.size());
    float sum = 0.0f;
    for (size_t k = 0; k < taps.size(); ++k) {
        sum += taps[k] * in[k];
    }
    return sum;
}

// At the end of each stretch: the band for the next, from the noise that the
// probe heard against the signal.
void choose_band(DetectorState& state) {
    if (state.signal_energy > 0.0) {
        const double share =
            state.probe_energy / state.signal_energy * NOISE_BAND_HZ / (PROBE_HIGH_HZ - PROBE_LOW_HZ);
        state.noise_share = state.noise_share < 0.0 ? share : (state.noise_share + share) / 2;
        const double limit_db = state.wide ? NARROW_SNR_DB : WIDE_SNR_DB;
        state.wide = state.noise_share < std::pow(10.0, -limit_db / 10);
    }
    state.probe_energy = state.signal_energy = 0.0;
}

// The probe's readings over samples from..from + count of the block, which
// starts at stream index `first`, and the band chosen where a stretch ends
// (only ever at the last of them).
void listen_to_probe(DetectorState& state, uint64_t first, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
        const uint64_t index = first + i;
        if (index % PROBE_STEP == 0) {
            const float probe = output_at(state, state.probe_taps, static_cast<std::ptrdiff_t>(i));
            state.probe_energy += static_cast<double>(probe) * probe;
            state.signal_energy += static_cast<double>(state.filtered[i]) * state.filtered[i];
        }
        if ((index + 1) % PROBE_STRETCH == 0) {
            choose_band(state);
        }
    }
}

// The decoder's detector over a block in the window, one stretch of the probe
// at a time, so that the band chosen for each holds over the whole of it. Where
// the band changes, the samples that place the next crossing are taken again
// through the new band, so that no crossing is placed from both.
void detect_decoder_block(DetectorState& state, size_t count, std::vector<Ticks>& edges_out) {
    const uint64_t first = state.next_sample;
    size_t done = 0;
    while (done < count) {
        const size_t part =
            static_cast<size_t>(std::min<uint64_t>(count - done, PROBE_STRETCH - (first + done) % PROBE_STRETCH));
        const std::vector<float>& taps = state.wide ? state.wide_taps : state.taps;
        if (state.wide != state.recent_wide) {
            for (size_t back = 1; back <= state.recent.size(); ++back) {
                state.recent[state.recent.size() - back] =
                    output_at(state, taps, static_cast<std::ptrdiff_t>(done) - static_cast<std::ptrdiff_t>(back));
            }
            state.recent_wide = state.wide;
        }
        run_fir(state, taps, done, part, state.filtered.data() + done);
        if (!state.probe_taps.empty()) {
            listen_to_probe(state, first, done, part);
        }
        scan_chunk(state, std::span<const float>(state.filtered.data() + done, part), edges_out);
        done += part;
    }
    const size_t history = window_history(state);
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
        const uint32_t rate = state.sample_rate_hz;
        state.taps = parks_mcclellan_band_pass(rate, fax_band(rate, Detector::decoder), DECODER_TRANSITION_HZ);
        state.late_samples = static_cast<double>(state.taps.size() - 1) / 2 - DECODER_HALF_SPAN_SECONDS * rate;
        if (has_probe(rate)) {
            state.wide_taps = parks_mcclellan_band_pass(
                rate, {WIDE_BAND_LOW_HZ, std::min(WIDE_BAND_HIGH_HZ, BAND_HIGH_OF_RATE * rate)}, WIDE_TRANSITION_HZ);
            state.probe_taps = probe_band_pass(rate);
        }
        state.window.assign(window_history(state) + CHUNK_SAMPLES, 0.0f);
        state.carriers = make_carrier_notch(rate);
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
            scan_chunk(state, std::span<const float>(state.filtered.data(), count), edges_out);
        } else {
            const auto fresh = state.window.begin() + static_cast<std::ptrdiff_t>(window_history(state));
            std::transform(samples.begin(), samples.begin() + count, fresh, sanitized);
            remove_carriers(state.carriers, std::span<float>(&*fresh, count), state.next_sample);
            detect_decoder_block(state, count, edges_out);
        }
        for (size_t i = 0; i < count; ++i) {
            state.band_energy += static_cast<double>(state.filtered[i]) * state.filtered[i];
        }
        samples = samples.subspan(count);
    }
}

Ticks tick_of_sample(uint64_t index, uint32_t sample_rate_hz) { return index * PIT_CLOCK / sample_rate_hz; }

uint64_t first_sample_at(Ticks t, uint32_t sample_rate_hz) {
    return (t * sample_rate_hz + PIT_CLOCK - 1) / PIT_CLOCK;
}
