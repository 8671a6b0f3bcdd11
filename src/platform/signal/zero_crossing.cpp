#include "platform/signal/zero_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>  // before liquid.h, which then takes std::complex for its complex type
#include <limits>
#include <numeric>
#include <numbers>

#include <liquid/liquid.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The decoder's own rate: faster input is resampled to it, so that each rate
// does not let through noise of its own. It has room for the probe and the
// wide band. Slower input stays at its rate: brought up to this one, it gives
// the chart of any other rate, but its lines through fading came out less
// straight on some draws and late starts into off-air recordings were found
// worse, as they are in such recordings at this rate.
constexpr uint32_t DECODER_RATE_HZ = 11025;
// The resampler passes the probe's band whole and takes what would fold back
// into it this far down.
constexpr double RESAMPLER_STOP_DB = 70.0;
// A Kaiser window: its transition is (stop - 7.95) / (14.36 * span) of the
// rate, and its shape beta = 0.1102 (stop - 8.7) for a stop band above 50 dB.
constexpr double KAISER_STOP_OFFSET_DB = 7.95;
constexpr double KAISER_TRANSITION_SPAN = 14.36;
constexpr double KAISER_BETA_PER_DB = 0.1102;
constexpr double KAISER_BETA_OFFSET_DB = 8.7;
// A rate prime to the decoder's would need a filter bank this large or
// larger; such audio is detected at its own rate.
constexpr size_t RESAMPLER_TAPS_LIMIT = size_t{1} << 21;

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

// Four floats or two doubles in one register, the width every x86-64
// processor has, and their masks (a compiler's vector extension: GCC and
// Clang build it for any processor, in registers where it has them).
constexpr size_t FOUR = 4;
using FourFloats = float __attribute__((vector_size(16)));
using FourInts = int32_t __attribute__((vector_size(16)));
using TwoFloats = float __attribute__((vector_size(8)));
using TwoDoubles = double __attribute__((vector_size(16)));
using TwoLongs = int64_t __attribute__((vector_size(16)));

iirfilt_rrrf as_iir(const DetectorState& state) { return static_cast<iirfilt_rrrf>(state.band_pass.get()); }

float sanitized(float x) {
    const float clamped = std::min(std::max(x, -INPUT_LIMIT), INPUT_LIMIT);
    return (x == x ? clamped : 0.0f) + DENORMAL_GUARD;
}

// sanitized over a block, four samples at a time.
void sanitize(const float* in, size_t count, float* out) {
    size_t i = 0;
    for (; i + FOUR <= count; i += FOUR) {
        FourFloats x;
        std::memcpy(&x, in + i, sizeof x);
        FourFloats clamped = x < -INPUT_LIMIT ? -INPUT_LIMIT : x;
        clamped = clamped > INPUT_LIMIT ? INPUT_LIMIT : clamped;
        const FourFloats sane = (x == x ? clamped : 0.0f) + DENORMAL_GUARD;
        std::memcpy(out + i, &sane, sizeof sane);
    }
    for (; i < count; ++i) {
        out[i] = sanitized(in[i]);
    }
}

// The sum of the squares, in four sums side by side so that none waits on
// the one before.
double energy_of(std::span<const float> x) {
    std::array<double, 4> sums{};
    size_t i = 0;
    for (; i + sums.size() <= x.size(); i += sums.size()) {
        for (size_t k = 0; k < sums.size(); ++k) {
            sums[k] += static_cast<double>(x[i + k]) * x[i + k];
        }
    }
    for (; i < x.size(); ++i) {
        sums[0] += static_cast<double>(x[i]) * x[i];
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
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
// low rates, where samples lie more than 100 degrees apart. Every step is
// worked out and the answer chosen after, as four_crossing_fractions does.
double crossing_fraction(double x0, double x1, double x2, double x3) {
    const double linear = linear_fraction(x1, x2);
    const double cos_step = (x1 * (x0 + x2) + x2 * (x1 + x3)) / (2.0 * (x1 * x1 + x2 * x2));
    const bool fits = std::fabs(cos_step) < COSINE_LIMIT;
    const double sin_step = std::sqrt(fits ? 1.0 - cos_step * cos_step : 1.0);
    const double a = x1;
    const double b = (x2 - x1 * cos_step) / sin_step;
    // Single precision angles place the crossing to a hundred-thousandth of a tick.
    const float step = arctangent(static_cast<float>(sin_step), static_cast<float>(cos_step));
    float root = arctangent(static_cast<float>(b), static_cast<float>(a)) + std::numbers::pi_v<float> / 2;
    root = root < 0 ? root + std::numbers::pi_v<float> : root >= std::numbers::pi_v<float> ? root - std::numbers::pi_v<float> : root;
    const double fraction = static_cast<double>(root) / static_cast<double>(step);
    return fits && fraction <= 1.0 ? fraction : linear;
}


TwoDoubles square_roots(TwoDoubles x) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return TwoDoubles{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

FourFloats magnitudes(FourFloats x) {
    return reinterpret_cast<FourFloats>(reinterpret_cast<FourInts>(x) & std::numeric_limits<int32_t>::max());
}

// arctangent in four lanes, step for step.
FourFloats four_arctangents(FourFloats y, FourFloats x) {
    constexpr float C[] = {1.0f,           -0.3333314528f, 0.1999355085f, -0.1420889944f, 0.1065626393f,
                           -0.0752896400f, 0.0429096138f,  -0.0161657367f, 0.0028662257f};
    constexpr float PI = std::numbers::pi_v<float>;
    const FourFloats ax = magnitudes(x);
    const FourFloats ay = magnitudes(y);
    const FourFloats big = ax < ay ? ay : ax;
    const FourFloats small = ay < ax ? ay : ax;
    const FourInts none = big == 0.0f;
    const FourFloats one = FourFloats{} + 1.0f;
    const FourFloats z = small / (none ? one : big);
    const FourFloats z2 = z * z;
    FourFloats sum = FourFloats{} + C[8];
    for (int k = 7; k >= 0; --k) {
        sum = sum * z2 + C[k];
    }
    FourFloats angle = z * sum;
    angle = ay > ax ? PI / 2 - angle : angle;
    angle = x < 0.0f ? PI - angle : angle;
    angle = y < 0.0f ? -angle : angle;
    return none ? FourFloats{} : angle;
}

// What crossing_fraction works out in double precision, for two crossings.
struct TwoCrossings {
    TwoDoubles linear;
    TwoDoubles cos_step;
    TwoLongs fits;
    TwoDoubles sin_step;
    TwoDoubles b;
    TwoDoubles x1;
};

TwoCrossings two_crossings(const float* first, const float* second) {
    const TwoDoubles x0{first[0], second[0]};
    const TwoDoubles x1{first[1], second[1]};
    const TwoDoubles x2{first[2], second[2]};
    const TwoDoubles x3{first[3], second[3]};
    TwoCrossings c;
    c.linear = x1 / (x1 - x2);
    c.cos_step = (x1 * (x0 + x2) + x2 * (x1 + x3)) / (2.0 * (x1 * x1 + x2 * x2));
    c.fits = (c.cos_step < 0.0 ? -c.cos_step : c.cos_step) < COSINE_LIMIT;
    c.sin_step = square_roots(c.fits ? 1.0 - c.cos_step * c.cos_step : TwoDoubles{} + 1.0);
    c.b = (x2 - x1 * c.cos_step) / c.sin_step;
    c.x1 = x1;
    return c;
}

FourFloats as_four_floats(TwoDoubles low, TwoDoubles high) {
    return __builtin_shufflevector(__builtin_convertvector(low, TwoFloats), __builtin_convertvector(high, TwoFloats), 0,
                                   1, 2, 3);
}

// crossing_fraction for four crossings at once, lane by lane the same: each
// crossing's four samples from its first on.
void four_crossing_fractions(const std::array<const float*, FOUR>& samples, double* fractions) {
    constexpr float PI = std::numbers::pi_v<float>;
    const TwoCrossings low = two_crossings(samples[0], samples[1]);
    const TwoCrossings high = two_crossings(samples[2], samples[3]);
    const FourFloats step =
        four_arctangents(as_four_floats(low.sin_step, high.sin_step), as_four_floats(low.cos_step, high.cos_step));
    FourFloats root = four_arctangents(as_four_floats(low.b, high.b), as_four_floats(low.x1, high.x1)) + PI / 2;
    root = root < 0.0f ? root + PI : root >= PI ? root - PI : root;
    const auto placed = [](const TwoCrossings& c, TwoFloats two_roots, TwoFloats two_steps) {
        const TwoDoubles fraction =
            __builtin_convertvector(two_roots, TwoDoubles) / __builtin_convertvector(two_steps, TwoDoubles);
        return (c.fits & (fraction <= 1.0)) ? fraction : c.linear;
    };
    const TwoDoubles first =
        placed(low, __builtin_shufflevector(root, root, 0, 1), __builtin_shufflevector(step, step, 0, 1));
    const TwoDoubles second =
        placed(high, __builtin_shufflevector(root, root, 2, 3), __builtin_shufflevector(step, step, 2, 3));
    std::memcpy(fractions, &first, sizeof first);
    std::memcpy(fractions + 2, &second, sizeof second);
}

// The crossings of a chunk in three passes, none with a branch that the
// signal decides: where they are, where each falls between its samples, and
// its instant. The samples are the last three of the chunk before, then the
// chunk: crossing c lies between samples[at[c] + 1] and samples[at[c] + 2].
void scan_chunk(DetectorState& state, std::span<const float> filtered, std::vector<Ticks>& edges_out) {
    const size_t count = filtered.size();
    CrossingScratch& scratch = state.crossings;
    scratch.samples.resize(count + state.recent.size());
    scratch.at.resize(count);
    scratch.fractions.resize(count);
    std::copy(state.recent.begin(), state.recent.end(), scratch.samples.begin());
    std::copy(filtered.begin(), filtered.end(), scratch.samples.begin() + static_cast<std::ptrdiff_t>(state.recent.size()));
    const float* x = scratch.samples.data();
    uint32_t* at = scratch.at.data();
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        const float x1 = x[i + 1];
        const float x2 = x[i + 2];
        at[found] = static_cast<uint32_t>(i);
        found += static_cast<size_t>(((x1 > 0.0f) != (x2 > 0.0f)) & (std::max(std::fabs(x1), std::fabs(x2)) >= SILENCE_LEVEL));
    }
    // The first two samples ever given have no crossing before them.
    size_t first = 0;
    while (first < found && state.inner_seen + at[first] < 2) {
        ++first;
    }
    double* fractions = scratch.fractions.data();
    size_t placed = first;
    for (; placed + FOUR <= found; placed += FOUR) {
        const uint32_t* four = at + placed;
        four_crossing_fractions({x + four[0], x + four[1], x + four[2], x + four[3]}, fractions + placed);
    }
    for (; placed < found; ++placed) {
        const float* s = x + at[placed];
        fractions[placed] = crossing_fraction(s[0], s[1], s[2], s[3]);
    }
    // Crossing c follows stream sample inner_next - 2 + at[c]; the ticks of
    // the first of those that can hold one are divided out once.
    const uint32_t rate = state.inner_rate_hz;
    const uint64_t first_index = state.inner_next - 2;
    // A sample before it, as a crossing placed back by the band-pass's excess
    // delay can fall into the sample before its own.
    const uint64_t base = state.inner_next >= 3 ? first_index - 1 : 0;
    const uint64_t base_whole = base * PIT_CLOCK;
    const Ticks base_ticks = base_whole / rate;
    const uint64_t base_remainder = base_whole % rate;
    for (size_t c = first; c < found; ++c) {
        uint64_t index = first_index + at[c];
        double fraction = fractions[c] - state.late_samples;
        if (fraction < 0.0) {
            fraction = index > 0 ? fraction + 1.0 : 0.0;
            index -= index > 0 ? 1 : 0;
        }
        // Less than a chunk of PIT_CLOCK ticks a sample past base: far inside 32 bits.
        const uint64_t since_base = index - base;
        const auto whole = static_cast<uint32_t>(base_remainder + since_base * PIT_CLOCK);
        const double rest = (static_cast<double>(whole % rate) + fraction * PIT_CLOCK) / rate;
        edges_out.push_back(base_ticks + whole / rate + static_cast<Ticks>(rest + 0.5));
    }
    state.inner_next += count;
    state.inner_seen += count;
    std::copy(scratch.samples.begin() + static_cast<std::ptrdiff_t>(count), scratch.samples.end(), state.recent.begin());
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
// newest sample of output i is window[history + from + i]. A run of sixteen
// outputs is summed tap by tap in four registers and written once; each
// output is still the sum of its taps in order, as one at a time would give.
void run_fir(const DetectorState& state, const std::vector<float>& taps, size_t from, size_t count, float* out) {
    constexpr size_t REGISTERS = 4;
    constexpr size_t RUN = REGISTERS * FOUR;
    const float* window = state.window.data() + window_history(state) + 1 - taps.size() + from;
    const size_t tap_count = taps.size();
    size_t i = 0;
    for (; i + RUN <= count; i += RUN) {
        FourFloats sums[REGISTERS] = {};
        for (size_t k = 0; k < tap_count; ++k) {
            const float tap = taps[k];
            for (size_t r = 0; r < REGISTERS; ++r) {
                FourFloats in;
                std::memcpy(&in, window + i + k + r * FOUR, sizeof in);
                sums[r] += tap * in;
            }
        }
        std::memcpy(out + i, sums, sizeof sums);
    }
    for (; i < count; ++i) {
        float sum = 0.0f;
        for (size_t k = 0; k < tap_count; ++k) {
            sum += taps[k] * window[i + k];
        }
        out[i] = sum;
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

// The probe's output for sample j of the block: only its energy is kept, so
// its taps are summed eight at a time, in two registers that do not wait on
// each other.
float probe_output(const DetectorState& state, size_t j) {
    const std::vector<float>& taps = state.probe_taps;
    const float* in = state.window.data() + window_history(state) + j + 1 - taps.size();
    FourFloats sums[2] = {};
    size_t k = 0;
    for (; k + 2 * FOUR <= taps.size(); k += 2 * FOUR) {
        for (size_t r = 0; r < 2; ++r) {
            FourFloats tap;
            FourFloats x;
            std::memcpy(&tap, taps.data() + k + r * FOUR, sizeof tap);
            std::memcpy(&x, in + k + r * FOUR, sizeof x);
            sums[r] += tap * x;
        }
    }
    const FourFloats both = sums[0] + sums[1];
    float sum = (both[0] + both[1]) + (both[2] + both[3]);
    for (; k < taps.size(); ++k) {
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
            const float probe = probe_output(state, i);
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
    const uint64_t first = state.inner_next;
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

// The decoder's detector over the `count` samples put in its window.
void detect_fresh(DetectorState& state, size_t count, std::vector<Ticks>& edges_out) {
    float* fresh = state.window.data() + window_history(state);
    remove_carriers(state.carriers, std::span<float>(fresh, count), state.inner_next);
    detect_decoder_block(state, count, edges_out);
    state.band_energy += energy_of(std::span<const float>(state.filtered.data(), count));
}

// One branch of the bank over the samples that end with the newest, summed
// four taps at a time in two registers that do not wait on each other.
float branch_output(const float* taps, const float* oldest, size_t count) {
    FourFloats sums[2] = {};
    for (size_t k = 0; k < count; k += 2 * FOUR) {
        for (size_t r = 0; r < 2; ++r) {
            FourFloats tap;
            FourFloats x;
            std::memcpy(&tap, taps + k + r * FOUR, sizeof tap);
            std::memcpy(&x, oldest + k + r * FOUR, sizeof x);
            sums[r] += tap * x;
        }
    }
    const FourFloats both = sums[0] + sums[1];
    return (both[0] + both[1]) + (both[2] + both[3]);
}

// The input through the resampler, and what comes out from the instant 0 on
// through the decoder's detector. Output sample n is the bank's branch
// n * in - i * out after input i, the one that falls between it and the next.
void resample_and_detect(DetectorState& state, std::span<const float> samples, std::vector<Ticks>& edges_out) {
    std::vector<float>& pending = state.resample_pending;
    const size_t held = pending.size();
    pending.resize(held + samples.size());
    sanitize(samples.data(), samples.size(), pending.data() + held);
    const size_t taps = state.resample_taps;
    state.resampled.clear();
    for (size_t newest = taps - 1; newest < pending.size(); ++newest) {
        const float* oldest = pending.data() + newest + 1 - taps;
        while (state.resample_branch < state.resample_out) {
            const float* branch = state.resample_bank.data() + static_cast<size_t>(state.resample_branch) * taps;
            state.resampled.push_back(branch_output(branch, oldest, taps));
            state.resample_branch += state.resample_in;
        }
        state.resample_branch -= state.resample_out;
    }
    pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(taps - 1));
    std::span<const float> out(state.resampled);
    const auto skipped = static_cast<size_t>(std::min<uint64_t>(state.resample_skip, out.size()));
    state.resample_skip -= skipped;
    out = out.subspan(skipped);
    while (!out.empty()) {
        const size_t count = std::min(out.size(), CHUNK_SAMPLES);
        std::copy_n(out.begin(), count, state.window.begin() + static_cast<std::ptrdiff_t>(window_history(state)));
        detect_fresh(state, count, edges_out);
        out = out.subspan(count);
    }
}

// The modified Bessel function I0 from its power series, which for the
// window's arguments (below 30) is done within 60 terms.
double bessel_i0(double x) {
    constexpr int MOST_TERMS = 60;
    const double quarter_square = x * x / 4;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < MOST_TERMS && term > sum * 1e-17; ++k) {
        term *= quarter_square / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// A low-pass of `length` (odd) taps cut off at `cutoff` of its rate, under a
// Kaiser window; worked out here, as liquid's design takes a second over the
// bank of the highest rates.
std::vector<float> kaiser_low_pass(size_t length, double cutoff) {
    const double beta = KAISER_BETA_PER_DB * (RESAMPLER_STOP_DB - KAISER_BETA_OFFSET_DB);
    const double middle = static_cast<double>(length - 1) / 2;
    const double window_scale = 1.0 / bessel_i0(beta);
    std::vector<float> taps(length);
    for (size_t k = 0; k < length; ++k) {
        const double t = static_cast<double>(k) - middle;
        const double r = t / middle;
        const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * window_scale;
        const double x = 2 * std::numbers::pi * cutoff * t;
        const double sinc = t == 0.0 ? 1.0 : std::sin(x) / x;
        taps[k] = static_cast<float>(2 * cutoff * sinc * window);
    }
    return taps;
}

struct ResamplerDesign {
    uint32_t in = 1;   // input samples to a block
    uint32_t out = 1;  // output samples of a block
    unsigned half_span = 0;  // input samples either side
    std::vector<float> taps;  // the prototype, at `out` times the input rate
    size_t delay = 0;  // of the prototype, in its own samples
};

// A Kaiser-windowed low-pass at `out` times the input's rate, for the
// polyphase bank, cut off at half the decoder's rate: what folds back from
// above it lands above the probe's band.
ResamplerDesign design_resampler(uint32_t input_hz, uint32_t inner_hz) {
    ResamplerDesign design;
    const uint32_t common = std::gcd(input_hz, inner_hz);
    design.in = input_hz / common;
    design.out = inner_hz / common;
    const double transition_hz = inner_hz - 2 * PROBE_HIGH_HZ;
    design.half_span = static_cast<unsigned>(std::ceil((RESAMPLER_STOP_DB - KAISER_STOP_OFFSET_DB) * input_hz /
                                                       (2 * KAISER_TRANSITION_SPAN * transition_hz)));
    const size_t length = 2 * static_cast<size_t>(design.out) * design.half_span;
    if (length > RESAMPLER_TAPS_LIMIT) {
        return {};
    }
    // An odd filter centred on a sample, and a zero to fill the bank.
    const double fine_rate_hz = static_cast<double>(design.out) * input_hz;
    design.taps = kaiser_low_pass(length - 1, inner_hz / 2.0 / fine_rate_hz);
    design.taps.push_back(0.0f);
    design.delay = (length - 2) / 2;
    return design;
}

// Sets up the resampler so that its output sample k plays at k / inner_hz
// seconds from input sample 0, whichever sample the input starts from: zeros
// ahead of the first one bring the output onto that grid, and the prototype's
// delay is taken out.
void start_resampler(DetectorState& state, const ResamplerDesign& design, uint64_t first_sample) {
    const int64_t in = design.in;
    const int64_t out = design.out;
    const auto first = static_cast<int64_t>(first_sample);
    const auto delay = static_cast<int64_t>(design.delay);
    int64_t zeros = 0;
    while (((first - zeros) * out - delay) % in != 0) {
        ++zeros;
    }
    const int64_t first_inner = ((first - zeros) * out - delay) / in;
    state.resample_in = design.in;
    state.resample_out = design.out;
    state.resample_skip = first_inner < 0 ? static_cast<uint64_t>(-first_inner) : 0;
    state.inner_next = first_inner < 0 ? 0 : static_cast<uint64_t>(first_inner);
    // Branch b holds taps b, b + out, b + 2 out... of the prototype, the first
    // against the newest sample, in whole registers: zeros before the oldest.
    const size_t branch_taps = design.taps.size() / design.out;
    const size_t per_register = 2 * FOUR;
    state.resample_taps = (branch_taps + per_register - 1) / per_register * per_register;
    double gain = 0.0;  // each branch passes its share of the prototype's sum
    for (const float tap : design.taps) {
        gain += tap;
    }
    const double scale = design.out / gain;
    state.resample_bank.assign(state.resample_taps * design.out, 0.0f);
    for (size_t b = 0; b < design.out; ++b) {
        float* branch = state.resample_bank.data() + b * state.resample_taps;
        for (size_t n = 0; n < branch_taps; ++n) {
            branch[state.resample_taps - 1 - n] = static_cast<float>(scale * design.taps[b + n * design.out]);
        }
    }
    state.resample_pending.assign(state.resample_taps - 1 + static_cast<size_t>(zeros), 0.0f);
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
    state.inner_rate_hz = state.sample_rate_hz;
    state.inner_next = first_sample;
    if (kind == Detector::receiver) {
        state.band_pass.reset(receiver_band_pass(state.sample_rate_hz));
    } else {
        const uint32_t input = state.sample_rate_hz;
        const ResamplerDesign design = input > DECODER_RATE_HZ ? design_resampler(input, DECODER_RATE_HZ) : ResamplerDesign{};
        if (!design.taps.empty()) {
            state.inner_rate_hz = DECODER_RATE_HZ;
            start_resampler(state, design, first_sample);
        }
        const uint32_t rate = state.inner_rate_hz;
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
            sanitize(samples.data(), count, state.filtered.data());
            iirfilt_rrrf_execute_block(as_iir(state), state.filtered.data(), static_cast<unsigned>(count),
                                       state.filtered.data());
            scan_chunk(state, std::span<const float>(state.filtered.data(), count), edges_out);
            state.band_energy += energy_of(std::span<const float>(state.filtered.data(), count));
        } else if (!state.resample_bank.empty()) {
            resample_and_detect(state, samples.first(count), edges_out);
        } else {
            sanitize(samples.data(), count, state.window.data() + window_history(state));
            detect_fresh(state, count, edges_out);
        }
        state.next_sample += count;
        state.samples_seen += count;
        samples = samples.subspan(count);
    }
}

uint64_t samples_done(const DetectorState& state) {
    if (state.inner_next < 2) {
        return 0;
    }
    const uint64_t inner_done = state.inner_next - 2;
    return !state.resample_bank.empty() ? inner_done * state.resample_in / state.resample_out : inner_done;
}

Ticks tick_of_sample(uint64_t index, uint32_t sample_rate_hz) { return index * PIT_CLOCK / sample_rate_hz; }

uint64_t first_sample_at(Ticks t, uint32_t sample_rate_hz) {
    return (t * sample_rate_hz + PIT_CLOCK - 1) / PIT_CLOCK;
}
