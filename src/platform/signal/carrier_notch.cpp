#include "platform/signal/carrier_notch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

// A stretch is the shortest power of two of samples at least this long:
// 4096 samples (2.7 Hz bins) at 11025 Hz.
constexpr double STRETCH_SECONDS = 0.3;
// Carriers are looked for here: the fax band and a little around it.
constexpr double SEARCH_LOW_HZ = 300.0;
constexpr double SEARCH_HIGH_HZ = 3500.0;
constexpr double SEARCH_HIGH_OF_RATE = 0.45;
// A line: a peak whose main lobe (PEAK_BINS either side) holds this share of
// the power in the band, stands NARROW_RATIO above the bins SURROUND_FROM to
// SURROUND_TO away, and FLOOR_RATIO above the median bin.
constexpr int PEAK_BINS = 2;
constexpr int SURROUND_FROM = 5;
constexpr int SURROUND_TO = 8;
constexpr double LINE_SHARE = 0.01;
constexpr double NARROW_RATIO = 8.0;
constexpr double FLOOR_RATIO = 100.0;
constexpr size_t MAX_LINES = 24;
// A line of this stretch matches one of another within this much.
constexpr double MATCH_HZ = 6.0;
// A carrier is a line in this many stretches in a row (about a second).
constexpr size_t STEADY_STRETCHES = 3;
// Lines at f + d and f + 2d (d at least COMB_SPACING_MIN_HZ) make f one of a
// comb, unless f stands COMB_DOMINANCE above the nearer: a carrier on a line
// of the start tone's comb stands far above it. So do lines at f - d and
// f + d within MIRROR_RATIO of each other: the middle of an alternation.
constexpr double COMB_SPACING_MIN_HZ = 100.0;
constexpr double COMB_DOMINANCE = 2.0;
constexpr double MIRROR_RATIO = 4.0;
// The other lines of a comb may be fainter than a carrier's (a receiver's
// passband and fading take some of them down).
constexpr double COMB_LINE_SHARE = 0.002;
constexpr uint64_t COMB_MEMORY_STRETCHES = 8;  // about 3 s
// Beside a carrier is another signal: the power above BESIDE_FLOOR medians,
// away from it (EXCLUDE_BINS) and from the other carriers, at least
// BESIDE_SHARE of the carrier's own.
constexpr double BESIDE_FLOOR = 3.0;
constexpr int EXCLUDE_BINS = 6;
constexpr double BESIDE_SHARE = 0.15;
// In each part of the stretch SHORT_SECONDS long (a quarter of that apart) a
// carrier holds at least SHORT_SHARE of its median power there: shorter than
// a phasing pulse at 120 lines a minute, so that the phasing's black drops
// out within every pulse. Beside another line the parts are BEAT_CYCLES of
// their difference long, up to SHORT_SECONDS_MAX, so that the two hardly beat
// within a part.
constexpr double SHORT_SECONDS = 0.016;
constexpr double SHORT_SECONDS_MAX = 0.06;
constexpr double BEAT_CYCLES = 4.0;
constexpr double SHORT_SHARE = 0.25;
// Taking a carrier out takes at least BEAT_SHARE of the beat that it makes
// beside one steady tone out of the fourth moment (STEADY_MOMENT_RATIO for a
// steady tone).
constexpr double STEADY_MOMENT_RATIO = 1.5;
constexpr double BEAT_SHARE = 0.25;
constexpr double MOMENT_PART_SECONDS = 0.04;
// A line on a comb is a carrier where taking it out adds at most
// COMB_BEAT_SHARE of the beat that taking out a comb line of its power
// would (reckoned for at most COMB_SHARE_MAX of the power).
constexpr double COMB_BEAT_SHARE = 0.025;
// An alternation's lines off its middle stand at most some 2.4 times above
// the stronger of the comb's lines beside them.
constexpr double CARRIER_OVER_COMB = 4.0;
constexpr double COMB_SHARE_MAX = 0.8;
constexpr int HILBERT_HALF_TAPS = 31;
// A carrier on a comb's line by the envelope's fit: explaining FIT_EXPLAINED
// of the beat, at least FIT_LEAST_SHARE of the power, within FIT_SHARE_RATIO
// of what the fit found within FIT_MEMORY_STRETCHES before.
constexpr double FIT_EXPLAINED = 0.85;
constexpr double FIT_LEAST_SHARE = 0.08;
constexpr double FIT_SHARE_RATIO = 1.25;
constexpr uint64_t FIT_MEMORY_STRETCHES = 4;
// Of two lines that both look like a carrier, the one farther from where
// black and white stand on most stations is taken first; and none is taken
// within USUAL_TONE_ZONE_HZ of them, where a carrier would hardly move the
// fax's crossings and could not be told from its black or white anyway.
constexpr double USUAL_BLACK_HZ = 1500.0;
constexpr double USUAL_WHITE_HZ = 2300.0;
constexpr double USUAL_TONE_ZONE_HZ = 30.0;
constexpr size_t MAX_CARRIERS = 3;
// A carrier is let go when its line is missing from more stretches in a row.
constexpr unsigned STRETCHES_MISSED_MAX = 1;
// The first look, over a quarter of the stretch (10.8 Hz bins at 11025 Hz),
// lets through all that might be a line at the finer look: a peak with this
// share of the band, standing this far above the bins around it.
constexpr size_t QUICK_PARTS = 4;
constexpr double QUICK_LINE_SHARE = 0.01;
constexpr double QUICK_NARROW_RATIO = 4.0;
constexpr int QUICK_SURROUND_FROM = 3;
constexpr int QUICK_SURROUND_TO = 5;
// A line of the first look matches one of the stretches before within this
// many of its bins.
constexpr double FIRST_LOOK_MATCH_BINS = 1.5;
// The notch's width between its -3 dB points: narrow, so that the fax's own
// grays beside the carrier pass unchanged; it settles in some 80 ms, and
// the carrier's frequency is known within hundredths of a hertz.
constexpr double NOTCH_WIDTH_HZ = 4.0;

struct Line {
    double hz;
    double power;
};

struct Spectrum {
    std::vector<double> power;  // bins 0 .. N/2
    double bin_hz;
    size_t low;   // the search band, in bins
    size_t high;  // exclusive
    double median;
    double total;
};

size_t stretch_of_rate(uint32_t rate) {
    size_t n = 1;
    while (static_cast<double>(n) < STRETCH_SECONDS * rate) {
        n *= 2;
    }
    return n;
}

std::vector<float> hann_window(size_t n) {
    std::vector<float> window(n);
    for (size_t i = 0; i < n; ++i) {
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                                            static_cast<double>(n)));
    }
    return window;
}

RealFft make_real_fft(size_t n) {
    RealFft fft;
    fft.samples = n;
    fft.window = hann_window(n);
    const size_t m = n / 2;
    fft.re.resize(m);
    fft.im.resize(m);
    fft.spectrum.resize(m + 1);
    for (size_t k = 0; k < m; ++k) {
        const double angle = -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        fft.twiddle_re.push_back(static_cast<float>(std::cos(angle)));
        fft.twiddle_im.push_back(static_cast<float>(std::sin(angle)));
    }
    size_t bits = 0;
    while ((size_t{1} << bits) < m) {
        ++bits;
    }
    for (size_t i = 0; i < m; ++i) {
        size_t reversed = 0;
        for (size_t b = 0; b < bits; ++b) {
            reversed |= ((i >> b) & 1u) << (bits - 1 - b);
        }
        fft.bit_reversed.push_back(static_cast<uint32_t>(reversed));
    }
    return fft;
}

// A radix-2 transform of the packed samples in place, its twiddles every
// other one of the real transform's.
void transform_half(RealFft& fft) {
    float* __restrict re = fft.re.data();
    float* __restrict im = fft.im.data();
    const size_t m = fft.re.size();
    for (size_t len = 2; len <= m; len *= 2) {
        const size_t half = len / 2;
        const size_t step = 2 * (m / len);
        for (size_t j = 0; j < half; ++j) {
            const float w_re = fft.twiddle_re[j * step];
            const float w_im = fft.twiddle_im[j * step];
            for (size_t i = j; i < m; i += len) {
                const float v_re = re[i + half] * w_re - im[i + half] * w_im;
                const float v_im = re[i + half] * w_im + im[i + half] * w_re;
                re[i + half] = re[i] - v_re;
                im[i + half] = im[i] - v_im;
                re[i] += v_re;
                im[i] += v_im;
            }
        }
    }
}

// Even samples as the real part, odd ones as the imaginary: the transform of
// each comes out of the one transform by its symmetry.
void run_real_fft(RealFft& fft, const float* samples) {
    const size_t m = fft.samples / 2;
    for (size_t i = 0; i < m; ++i) {
        const size_t j = fft.bit_reversed[i];
        fft.re[j] = samples[2 * i] * fft.window[2 * i];
        fft.im[j] = samples[2 * i + 1] * fft.window[2 * i + 1];
    }
    transform_half(fft);
    const auto unpack = [&fft](size_t k, size_t at, size_t mirror, float t_re, float t_im) {
        const float even_re = 0.5f * (fft.re[at] + fft.re[mirror]);
        const float even_im = 0.5f * (fft.im[at] - fft.im[mirror]);
        const float odd_re = 0.5f * (fft.im[at] + fft.im[mirror]);
        const float odd_im = -0.5f * (fft.re[at] - fft.re[mirror]);
        fft.spectrum[k] = {even_re + t_re * odd_re - t_im * odd_im, even_im + t_re * odd_im + t_im * odd_re};
    };
    unpack(0, 0, 0, 1.0f, 0.0f);
    for (size_t k = 1; k < m; ++k) {
        unpack(k, k, m - k, fft.twiddle_re[k], fft.twiddle_im[k]);
    }
    unpack(m, 0, 0, -1.0f, 0.0f);
}

// The power in the bins of the search band (and its surroundings, which the
// line tests look at); the rest stays 0.
Spectrum spectrum_of(const RealFft& fft, uint32_t rate) {
    Spectrum s;
    s.bin_hz = static_cast<double>(rate) / static_cast<double>(fft.samples);
    const double high_hz = std::min(SEARCH_HIGH_HZ, SEARCH_HIGH_OF_RATE * rate);
    s.low = static_cast<size_t>(SEARCH_LOW_HZ / s.bin_hz);
    s.high = static_cast<size_t>(high_hz / s.bin_hz);
    s.power.assign(fft.spectrum.size(), 0.0);
    s.total = 0.0;
    for (size_t k = s.low; k < s.high; ++k) {
        const std::complex<float> x = fft.spectrum[k];
        s.power[k] = static_cast<double>(x.real() * x.real() + x.imag() * x.imag());
        s.total += s.power[k];
    }
    s.median = 0.0;
    return s;
}

void find_median(Spectrum& s) {
    std::vector<double> band(s.power.begin() + static_cast<std::ptrdiff_t>(s.low),
                             s.power.begin() + static_cast<std::ptrdiff_t>(s.high));
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2), band.end());
    s.median = band[band.size() / 2];
}

// The lines of a spectrum, strongest first, each placed between bins by a
// parabola through the logarithms of the power around its peak.
std::vector<Line> lines_of(const Spectrum& s, double least_share) {
    std::vector<Line> lines;
    if (s.total <= 0.0) {
        return lines;
    }
    const auto& p = s.power;
    for (size_t k = s.low + SURROUND_TO; k + SURROUND_TO < s.high; ++k) {
        if (!(p[k] > p[k - 1] && p[k] >= p[k + 1]) || p[k] < FLOOR_RATIO * s.median) {
            continue;
        }
        double main = 0.0;
        for (size_t j = k - PEAK_BINS; j <= k + PEAK_BINS; ++j) {
            main += p[j];
        }
        double surround = 0.0;
        for (int d = SURROUND_FROM; d <= SURROUND_TO; ++d) {
            surround += p[k - static_cast<size_t>(d)] + p[k + static_cast<size_t>(d)];
        }
        surround /= 2 * (SURROUND_TO - SURROUND_FROM + 1);
        if (main < least_share * s.total || p[k] < NARROW_RATIO * surround) {
            continue;
        }
        const double left = std::log(p[k - 1]);
        const double centre = std::log(p[k]);
        const double right = std::log(p[k + 1]);
        const double curve = left - 2 * centre + right;
        const double offset = curve < 0.0 ? std::clamp(0.5 * (left - right) / curve, -0.5, 0.5) : 0.0;
        lines.push_back({(static_cast<double>(k) + offset) * s.bin_hz, main});
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.power > b.power; });
    if (lines.size() > MAX_LINES) {
        lines.resize(MAX_LINES);
    }
    return lines;
}

const Line* line_near(const std::vector<Line>& lines, double hz, double within_hz) {
    for (const Line& line : lines) {
        if (std::fabs(line.hz - hz) <= within_hz) {
            return &line;
        }
    }
    return nullptr;
}

bool has_line_near(const RecentLines& lines, double hz, double within_hz = 0.0) {
    const double limit = std::max(lines.within_hz, within_hz);
    return std::any_of(lines.hz.begin(), lines.hz.end(), [&](double f) { return std::fabs(f - hz) <= limit; });
}

// One of a comb of lines spaced alike, as an alternation between two tones
// gives: at the end of three, and no stronger than the nearer of the others
// beyond COMB_DOMINANCE; or in the middle of two alike (the middle of an
// alternation's comb may well stand above the rest).
bool in_comb(const std::vector<Line>& lines, const Line& line, double tolerance_hz) {
    for (const Line& near : lines) {
        const double spacing = near.hz - line.hz;
        if (std::fabs(spacing) < COMB_SPACING_MIN_HZ) {
            continue;
        }
        if (line.power <= COMB_DOMINANCE * near.power &&
            line_near(lines, line.hz + 2 * spacing, tolerance_hz) != nullptr) {
            return true;
        }
        const Line* mirror = line_near(lines, line.hz - spacing, tolerance_hz);
        if (mirror != nullptr && std::max(mirror->power, near.power) <= MIRROR_RATIO * std::min(mirror->power, near.power)) {
            return true;
        }
    }
    return false;
}

// On a line of a comb (lines spaced alike on one side of it) and far
// stronger than the comb's lines beside it, which an alternation never makes
// but in its middle, where the lines either side are alike.
bool stands_out_of_a_comb(const std::vector<Line>& lines, const Line& line) {
    bool on_comb = false;
    for (const Line& near : lines) {
        const double spacing = near.hz - line.hz;
        if (std::fabs(spacing) < COMB_SPACING_MIN_HZ || line_near(lines, line.hz + 2 * spacing, MATCH_HZ) == nullptr) {
            continue;
        }
        on_comb = true;
        const Line* mirror = line_near(lines, line.hz - spacing, MATCH_HZ);
        const double mirror_power = mirror != nullptr ? mirror->power : 0.0;
        if (line.power < CARRIER_OVER_COMB * std::max(near.power, mirror_power) ||
            std::max(mirror_power, near.power) <= MIRROR_RATIO * std::min(mirror_power, near.power)) {
            return false;
        }
    }
    return on_comb;
}

// On a line of a comb however strong: lines spaced alike on one side of it.
bool on_comb(const std::vector<Line>& lines, const Line& line) {
    return std::any_of(lines.begin(), lines.end(), [&](const Line& near) {
        const double spacing = near.hz - line.hz;
        return std::fabs(spacing) >= COMB_SPACING_MIN_HZ && line_near(lines, line.hz + 2 * spacing, MATCH_HZ) != nullptr;
    });
}

size_t bin_of(const Spectrum& s, double hz) { return static_cast<size_t>(std::lround(hz / s.bin_hz)); }

// The power standing above the noise floor in the band, outside the bins marked.
double power_beside(const Spectrum& s, const std::vector<bool>& excluded) {
    double sum = 0.0;
    for (size_t k = s.low; k < s.high; ++k) {
        if (!excluded[k - s.low]) {
            sum += std::max(0.0, s.power[k] - BESIDE_FLOOR * s.median);
        }
    }
    return sum;
}

void exclude_around(const Spectrum& s, double hz, std::vector<bool>& excluded) {
    const auto centre = static_cast<std::ptrdiff_t>(bin_of(s, hz));
    for (std::ptrdiff_t k = centre - EXCLUDE_BINS; k <= centre + EXCLUDE_BINS; ++k) {
        const std::ptrdiff_t at = k - static_cast<std::ptrdiff_t>(s.low);
        if (at >= 0 && at < static_cast<std::ptrdiff_t>(excluded.size())) {
            excluded[static_cast<size_t>(at)] = true;
        }
    }
}

// Whether the tone at hz is there in every short part of the stretch: the
// fax's tones drop out wherever it sends another.
bool present_throughout(const CarrierNotch& state, const std::vector<Line>& lines, double hz) {
    // Long enough that the nearest other line hardly beats with it, up to a limit.
    double nearest_hz = std::numeric_limits<double>::infinity();
    for (const Line& other : lines) {
        if (std::fabs(other.hz - hz) > MATCH_HZ) {
            nearest_hz = std::min(nearest_hz, std::fabs(other.hz - hz));
        }
    }
    const double seconds = std::clamp(BEAT_CYCLES / nearest_hz, SHORT_SECONDS, SHORT_SECONDS_MAX);
    const std::vector<float> window = hann_window(static_cast<size_t>(std::lround(seconds * state.sample_rate_hz)));
    const size_t part = window.size();
    const size_t hop = part / 4;
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz / state.sample_rate_hz);
    std::vector<std::complex<double>> phasors(part);
    std::complex<double> phasor = 1.0;
    for (size_t i = 0; i < part; ++i) {
        phasors[i] = phasor * static_cast<double>(window[i]);
        phasor *= turn;
    }
    std::vector<double> powers;
    for (size_t from = 0; from + part <= state.stretch_samples; from += hop) {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < part; ++i) {
            sum += phasors[i] * static_cast<double>(state.raw[from + i]);
        }
        powers.push_back(std::norm(sum));
    }
    std::vector<double> sorted = powers;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    return *std::min_element(powers.begin(), powers.end()) >= SHORT_SHARE * median;
}

// The fax is one tone at a time, of one amplitude. A carrier beside it makes
// the sum's amplitude beat, and taking the carrier out leaves the fax's
// steady amplitude; taking out a line of the fax's own (the middle of an
// alternation between black and white) leaves a sum that beats. How far the
// amplitude strays shows in the fourth moment against the square of the
// second: 1.5 for one steady tone, more for tones that beat.
struct Beat {
    double x_ratio = 0.0;  // the fourth moment against the square of the second, before
    double r_ratio = 0.0;  // and with the line taken out
    double carrier_beat = 0.0;  // what a carrier of the line's power adds
    bool valid = false;
};

// The amplitude and phase of the tone at hz over the stretch.
std::complex<double> tone_of(const CarrierNotch& state, const std::vector<float>& samples, double hz) {
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * hz / state.sample_rate_hz);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < state.stretch_samples; ++i) {
        const double w = state.whole.window[i];
        sum += std::conj(phasor) * (w * samples[i]);
        weights += w;
        phasor *= turn;
    }
    return 2.0 * sum / weights;
}

// The stretch without the carriers notched already, whose beat would hide the fax's.
std::vector<float> without_notched(const CarrierNotch& state) {
    std::vector<float> samples = state.raw;
    for (const Notch& notch : state.notches) {
        const std::complex<double> amplitude = tone_of(state, samples, notch.hz);
        const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * notch.hz / state.sample_rate_hz);
        std::complex<double> phasor = 1.0;
        for (float& sample : samples) {
            sample -= static_cast<float>((amplitude * phasor).real());
            phasor *= turn;
        }
    }
    return samples;
}

Beat beat_of(const CarrierNotch& state, const std::vector<float>& samples, double hz) {
    const size_t n = state.stretch_samples;
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * hz / state.sample_rate_hz);
    std::complex<double> phasor = 1.0;
    const std::complex<double> amplitude = tone_of(state, samples, hz);
    // The moments are taken over parts short beside a fade, so that only
    // the fast beats count, and averaged.
    const auto part = static_cast<size_t>(std::lround(MOMENT_PART_SECONDS * state.sample_rate_hz));
    phasor = 1.0;
    double x2 = 0.0, x4 = 0.0, r2 = 0.0, r4 = 0.0;
    double total2 = 0.0;
    double x_ratio = 0.0, r_ratio = 0.0;
    size_t parts = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = samples[i];
        const double r = x - (amplitude * phasor).real();
        x2 += x * x;
        x4 += x * x * x * x;
        r2 += r * r;
        r4 += r * r * r * r;
        phasor *= turn;
        if ((i + 1) % part == 0) {
            if (x2 > 0.0 && r2 > 0.0) {
                x_ratio += x4 / (x2 * x2) * static_cast<double>(part);
                r_ratio += r4 / (r2 * r2) * static_cast<double>(part);
                ++parts;
            }
            total2 += x2;
            x2 = x4 = r2 = r4 = 0.0;
        }
    }
    const double line_power = std::norm(amplitude) / 2 * static_cast<double>(n);
    total2 += x2;
    Beat beat;
    if (parts == 0 || !(total2 > line_power)) {
        return beat;
    }
    // What a carrier of the line's power beside one steady tone would add.
    const double q = line_power / (total2 - line_power);
    beat.carrier_beat = STEADY_MOMENT_RATIO * (1 + 4 * q + q * q) / ((1 + q) * (1 + q)) - STEADY_MOMENT_RATIO;
    beat.x_ratio = x_ratio / static_cast<double>(parts);
    beat.r_ratio = r_ratio / static_cast<double>(parts);
    beat.valid = true;
    return beat;
}

bool takes_out_a_beat(const Beat& beat) {
    return beat.valid && beat.x_ratio - beat.r_ratio >= BEAT_SHARE * beat.carrier_beat;
}

// An alternation's line is one of a comb, of steady amplitude together, and
// taking it out makes the rest beat: a share `share` of the power taken out
// of a steady sum raises the fourth moment (1 + share) / (1 - share) times.
// A carrier on one of the comb's lines (an exactly periodic start tone's
// lines sit on exact frequencies) keeps its phase to the comb's, so taking
// it out need not steady the sum; but it adds far less beat than taking out
// a line of the comb's own of its power would.
bool steadier_than_a_comb_line(const Beat& beat, double share) {
    const double p = std::min(share, COMB_SHARE_MAX);
    const double comb_beat = beat.x_ratio * ((1 + p) / (1 - p) - 1);
    return beat.valid && beat.r_ratio - beat.x_ratio <= COMB_BEAT_SHARE * comb_beat;
}

// The fax is of one amplitude: beside a carrier C at hz, the sum's envelope
// squared is |z + C|^2 for |z| steady, so that it goes as 1 - |C|^2 +
// 2 Re(C* y) in y, the sum turned down by hz. A fit of the envelope to y
// finds the carrier even where it sits on a line of the fax's own (which
// stays in z), and how much of the envelope's beat it explains.
struct EnvelopeFit {
    double carrier_share = 0.0;  // of the stretch's power
    double explained = 0.0;      // share of the envelope's variance
};

EnvelopeFit envelope_fit(const CarrierNotch& state, const std::vector<float>& samples, double hz) {
    // The quadrature by a windowed Hilbert transformer.
    const auto half = static_cast<size_t>(HILBERT_HALF_TAPS);
    std::vector<double> taps(half + 1, 0.0);
    for (size_t k = 1; k <= half; k += 2) {
        const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(half + 1));
        taps[k] = 2.0 / (std::numbers::pi * static_cast<double>(k)) * w;
    }
    const size_t n = state.stretch_samples;
    const auto part = static_cast<size_t>(std::lround(MOMENT_PART_SECONDS * state.sample_rate_hz));
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz / state.sample_rate_hz);
    std::complex<double> phasor = std::pow(turn, static_cast<double>(half));
    // Sums within a part (e2, Re y, Im y, and their products), and over the
    // stretch once each part's mean is taken out: a fade, slow beside a
    // part, goes with the means.
    std::array<double, 9> in_part{};
    std::array<double, 6> centred{};  // ee, er, ei, rr, ri, ii
    double power = 0.0;
    size_t count = 0;
    size_t filled = 0;
    for (size_t i = half; i + half < n; ++i) {
        double q = 0.0;
        for (size_t k = 1; k <= half; k += 2) {
            q += taps[k] * (static_cast<double>(samples[i - k]) - static_cast<double>(samples[i + k]));
        }
        const std::complex<double> analytic(samples[i], q);
        const std::complex<double> y = analytic * phasor;
        phasor *= turn;
        const double e = std::norm(analytic);
        const double r = y.real();
        const double m = y.imag();
        in_part[0] += e;
        in_part[1] += r;
        in_part[2] += m;
        in_part[3] += e * e;
        in_part[4] += e * r;
        in_part[5] += e * m;
        in_part[6] += r * r;
        in_part[7] += r * m;
        in_part[8] += m * m;
        power += e;
        ++count;
        if (++filled == part || i + half + 1 == n) {
            const double f = static_cast<double>(filled);
            centred[0] += in_part[3] - in_part[0] * in_part[0] / f;
            centred[1] += in_part[4] - in_part[0] * in_part[1] / f;
            centred[2] += in_part[5] - in_part[0] * in_part[2] / f;
            centred[3] += in_part[6] - in_part[1] * in_part[1] / f;
            centred[4] += in_part[7] - in_part[1] * in_part[2] / f;
            centred[5] += in_part[8] - in_part[2] * in_part[2] / f;
            in_part.fill(0.0);
            filled = 0;
        }
    }
    EnvelopeFit fit;
    const double det = centred[3] * centred[5] - centred[4] * centred[4];
    if (count == 0 || !(det > 0.0) || !(centred[0] > 0.0)) {
        return fit;
    }
    const double b = (centred[1] * centred[5] - centred[2] * centred[4]) / det;
    const double c = (centred[2] * centred[3] - centred[1] * centred[4]) / det;
    fit.carrier_share = (b * b + c * c) / 4 / (power / static_cast<double>(count));
    fit.explained = (b * centred[1] + c * centred[2]) / centred[0];
    return fit;
}

// A carrier on a comb's line: the envelope's fit finds a carrier that
// explains most of its beat, of much the same power as the stretch before
// that was fitted found there (a fade makes the fit stray from one stretch
// to the next).
bool fits_a_carrier(CarrierNotch& state, uint64_t stretch, double hz, const EnvelopeFit& fit) {
    std::erase_if(state.fitted, [stretch](const FittedCarrier& f) { return f.stretch + FIT_MEMORY_STRETCHES < stretch; });
    bool again = false;
    for (FittedCarrier& f : state.fitted) {
        if (std::fabs(f.hz - hz) <= MATCH_HZ) {
            again = f.stretch < stretch && fit.carrier_share <= FIT_SHARE_RATIO * f.share &&
                    f.share <= FIT_SHARE_RATIO * fit.carrier_share;
            f = {hz, fit.carrier_share, stretch};
        }
    }
    if (fit.explained < FIT_EXPLAINED || fit.carrier_share < FIT_LEAST_SHARE) {
        std::erase_if(state.fitted, [hz](const FittedCarrier& f) { return std::fabs(f.hz - hz) <= MATCH_HZ; });
        return false;
    }
    if (std::none_of(state.fitted.begin(), state.fitted.end(),
                     [hz](const FittedCarrier& f) { return std::fabs(f.hz - hz) <= MATCH_HZ; })) {
        state.fitted.push_back({hz, fit.carrier_share, stretch});
    }
    return again;
}

double distance_from_usual_tones(double hz) {
    return std::min(std::fabs(hz - USUAL_BLACK_HZ), std::fabs(hz - USUAL_WHITE_HZ));
}

void tune(Notch& notch, double hz, uint32_t rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double half_width = std::tan(std::numbers::pi * NOTCH_WIDTH_HZ / rate);
    notch.hz = hz;
    notch.a2 = (1 - half_width) / (1 + half_width);
    notch.cos_w = std::cos(w);
    notch.a1 = -(1 + notch.a2) * notch.cos_w;
    notch.gain = (1 + notch.a2) / 2;
}

// A first look at the last part of the stretch: the narrow lines it shows
// away from black and white, beside which a carrier might stand.
std::vector<double> first_look_lines_hz(CarrierNotch& state) {
    run_real_fft(state.quick, state.raw.data() + (state.stretch_samples - state.quick.samples));
    const Spectrum s = spectrum_of(state.quick, state.sample_rate_hz);
    const auto& p = s.power;
    std::vector<double> lines_hz;
    for (size_t k = s.low + QUICK_SURROUND_TO; k + QUICK_SURROUND_TO < s.high; ++k) {
        const double hz = static_cast<double>(k) * s.bin_hz;
        if (!(p[k] > p[k - 1] && p[k] >= p[k + 1]) || p[k - 1] + p[k] + p[k + 1] < QUICK_LINE_SHARE * s.total ||
            distance_from_usual_tones(hz) <= USUAL_TONE_ZONE_HZ - s.bin_hz) {
            continue;
        }
        double surround = 0.0;
        for (int d = QUICK_SURROUND_FROM; d <= QUICK_SURROUND_TO; ++d) {
            surround += p[k - static_cast<size_t>(d)] + p[k + static_cast<size_t>(d)];
        }
        if (p[k] >= QUICK_NARROW_RATIO * surround / (2 * (QUICK_SURROUND_TO - QUICK_SURROUND_FROM + 1))) {
            lines_hz.push_back(hz);
        }
    }
    return lines_hz;
}

struct Candidate {
    const Line* line;
    bool of_comb;  // seen as one of a comb lately
    bool on_comb;  // on a comb's line, and far stronger than the comb's lines beside it
    bool sits_on_comb;  // on a comb's line however strong
};

void remember_lines(CarrierNotch& state, std::vector<double> lines_hz, double within_hz) {
    state.recent_lines.push_back({std::move(lines_hz), within_hz});
    if (state.recent_lines.size() >= STEADY_STRETCHES) {
        state.recent_lines.erase(state.recent_lines.begin());
    }
}

// A steady tone's phase at its bin turns by its frequency times the stretch
// between two stretches: that places it within hundredths of a hertz, where
// the peak alone places it within a tenth of a bin.
double refined_hz(const CarrierNotch& state, const Spectrum& s, double peak_hz) {
    if (!state.previous_valid) {
        return peak_hz;
    }
    const size_t k = bin_of(s, peak_hz);
    const std::complex<double> now(state.whole.spectrum[k]);
    const std::complex<double> before(state.previous_spectrum[k]);
    const double turn = std::arg(now * std::conj(before)) / (2 * std::numbers::pi);
    const double cycles = peak_hz / s.bin_hz;  // in a stretch
    const double hz = (std::round(cycles - turn) + turn) * s.bin_hz;
    return std::fabs(hz - peak_hz) <= s.bin_hz / 2 ? hz : peak_hz;
}

// At the end of each whole stretch: the carriers kept, dropped and found.
void review_carriers(CarrierNotch& state, uint64_t stretch) {
    state.previous_valid = state.previous_valid && stretch == state.last_stretch + 1;
    state.last_stretch = stretch;
    // Most stretches are looked at no further than the first look: the fine
    // one is for a line that was there in the stretches before too (at the
    // first look or the fine one), or for the carriers notched.
    std::vector<double> first_lines_hz = first_look_lines_hz(state);
    const double first_within_hz = FIRST_LOOK_MATCH_BINS * state.sample_rate_hz / static_cast<double>(state.quick.samples);
    const bool seen_before = state.recent_lines.size() + 1 >= STEADY_STRETCHES &&
                        std::any_of(first_lines_hz.begin(), first_lines_hz.end(), [&](double hz) {
                            return std::all_of(state.recent_lines.begin(), state.recent_lines.end(),
                                               [&](const RecentLines& old) { return has_line_near(old, hz, first_within_hz); });
                        });
    if (state.notches.empty() && !seen_before) {
        remember_lines(state, std::move(first_lines_hz), first_within_hz);
        state.previous_valid = false;
        return;
    }
    run_real_fft(state.whole, state.raw.data());
    Spectrum s = spectrum_of(state.whole, state.sample_rate_hz);
    find_median(s);
    const std::vector<Line> lines = lines_of(s, LINE_SHARE);
    const std::vector<Line> faint = lines_of(s, COMB_LINE_SHARE);
    std::vector<bool> taken(lines.size(), false);
    // A carrier is kept through a stretch where the fax's own grays blur its
    // line, and let go when its line is missing twice.
    std::vector<Notch> kept;
    for (Notch notch : state.notches) {
        bool seen = false;
        for (size_t i = 0; i < lines.size() && !seen; ++i) {
            if (!taken[i] && std::fabs(lines[i].hz - notch.hz) <= MATCH_HZ) {
                taken[i] = seen = true;
                tune(notch, refined_hz(state, s, lines[i].hz), state.sample_rate_hz);
                notch.missed = 0;
            }
        }
        if (seen || ++notch.missed <= STRETCHES_MISSED_MAX) {
            kept.push_back(notch);
        }
    }
    state.notches = std::move(kept);

    // Lines of a comb are remembered a while: through a fading channel the
    // comb's other lines come and go.
    std::vector<bool> comb(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        comb[i] = in_comb(faint, lines[i], MATCH_HZ);
        if (comb[i]) {
            state.comb_lines.push_back({lines[i].hz, stretch + COMB_MEMORY_STRETCHES});
        }
    }
    std::erase_if(state.comb_lines, [stretch](const CombLine& c) { return c.until_stretch < stretch; });
    const auto remembered_in_comb = [&state](double hz) {
        return std::any_of(state.comb_lines.begin(), state.comb_lines.end(),
                           [hz](const CombLine& c) { return std::fabs(c.hz - hz) <= MATCH_HZ; });
    };

    std::vector<Candidate> candidates;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool steady = state.recent_lines.size() + 1 >= STEADY_STRETCHES &&
                            std::all_of(state.recent_lines.begin(), state.recent_lines.end(),
                                        [&](const RecentLines& old) { return has_line_near(old, lines[i].hz); });
        if (!taken[i] && steady && distance_from_usual_tones(lines[i].hz) > USUAL_TONE_ZONE_HZ) {
            candidates.push_back({&lines[i], comb[i] || remembered_in_comb(lines[i].hz), stands_out_of_a_comb(faint, lines[i]),
                                  on_comb(faint, lines[i])});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return distance_from_usual_tones(a.line->hz) > distance_from_usual_tones(b.line->hz);
    });
    // A carrier beside a comb beats with all its lines, so that a fit at
    // another line explains some of the beat too: only the line whose fit
    // explains the most may be taken by its fit.
    double best_fit_hz = 0.0;
    EnvelopeFit best_fit;
    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.sits_on_comb; })) {
        const std::vector<float> others_out = without_notched(state);
        for (const Candidate& candidate : candidates) {
            if (candidate.sits_on_comb) {
                const double hz = refined_hz(state, s, candidate.line->hz);
                const EnvelopeFit fit = envelope_fit(state, others_out, hz);
                if (fit.explained > best_fit.explained) {
                    best_fit = fit;
                    best_fit_hz = hz;
                }
            }
        }
    }
    for (const Candidate& candidate : candidates) {
        const Line* line = candidate.line;
        if (state.notches.size() >= MAX_CARRIERS) {
            break;
        }
        std::vector<bool> excluded(s.high - s.low, false);
        for (const Notch& notch : state.notches) {
            exclude_around(s, notch.hz, excluded);
        }
        const double beside_others = power_beside(s, excluded);
        exclude_around(s, line->hz, excluded);
        const double beside = power_beside(s, excluded);
        const double own = beside_others - beside;
        if (beside < BESIDE_SHARE * own || !present_throughout(state, lines, line->hz)) {
            continue;
        }
        const double hz = refined_hz(state, s, line->hz);
        const bool carrier =
            (!candidate.of_comb && takes_out_a_beat(beat_of(state, state.raw, hz))) ||
            (candidate.on_comb && steadier_than_a_comb_line(beat_of(state, without_notched(state), hz), line->power / s.total));
        const bool fitted = !carrier && candidate.sits_on_comb && hz == best_fit_hz &&
                            fits_a_carrier(state, stretch, hz, best_fit);
        if (carrier || fitted) {
            Notch notch;
            tune(notch, hz, state.sample_rate_hz);
            state.notches.push_back(notch);
        }
    }

    // A comb's lines are not remembered among the lines that might be
    // carriers, but one standing out of its comb is.
    std::vector<double> lines_hz;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!comb[i] || stands_out_of_a_comb(faint, lines[i])) {
            lines_hz.push_back(lines[i].hz);
        }
    }
    remember_lines(state, std::move(lines_hz), MATCH_HZ);
    std::copy(state.whole.spectrum.begin(), state.whole.spectrum.begin() + static_cast<std::ptrdiff_t>(s.high + 1),
              state.previous_spectrum.begin());
    state.previous_valid = true;
}

void run_notches(std::vector<Notch>& notches, std::span<float> samples) {
    for (Notch& n : notches) {
        const double b1 = -2 * n.cos_w * n.gain;
        for (float& sample : samples) {
            const double x = sample;
            const double y = n.gain * x + n.s1;
            n.s1 = b1 * x - n.a1 * y + n.s2;
            n.s2 = n.gain * x - n.a2 * y;
            sample = static_cast<float>(y);
        }
    }
}

}  // namespace

CarrierNotch make_carrier_notch(uint32_t sample_rate_hz) {
    CarrierNotch state;
    state.sample_rate_hz = sample_rate_hz;
    state.stretch_samples = stretch_of_rate(sample_rate_hz);
    state.whole = make_real_fft(state.stretch_samples);
    state.quick = make_real_fft(state.stretch_samples / QUICK_PARTS);
    state.raw.resize(state.stretch_samples);
    state.previous_spectrum.resize(state.stretch_samples / 2 + 1);
    return state;
}

void remove_carriers(CarrierNotch& state, std::span<float> samples, uint64_t first) {
    const size_t n = state.stretch_samples;
    while (!samples.empty()) {
        const auto at = static_cast<size_t>(first % n);
        const size_t count = std::min(samples.size(), n - at);
        // A stretch begun before the stream did is not looked at.
        if (at != state.raw_filled) {
            state.raw_filled = 0;
        } else {
            std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count),
                      state.raw.begin() + static_cast<std::ptrdiff_t>(at));
            state.raw_filled += count;
        }
        run_notches(state.notches, samples.first(count));
        if (at + count == n) {
            if (state.raw_filled == n) {
                const uint64_t stretch = first / n;
                review_carriers(state, stretch);
            }
            state.raw_filled = 0;
        }
        samples = samples.subspan(count);
        first += count;
    }
}

std::vector<double> notched_carriers_hz(const CarrierNotch& state) {
    std::vector<double> hz;
    for (const Notch& notch : state.notches) {
        hz.push_back(notch.hz);
    }
    return hz;
}
