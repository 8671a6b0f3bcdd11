#include "platform/signal/carrier_notch.hpp"

#include <algorithm>
#include <cmath>
#include <complex>  // before liquid.h, which then takes std::complex for its complex type
#include <numbers>
#include <cstdlib>
#include <cstdio>

#include <liquid/liquid.h>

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
// f + d within MIRROR_RATIO of each other.
constexpr double COMB_SPACING_MIN_HZ = 100.0;
constexpr double COMB_DOMINANCE = 2.0;
constexpr double MIRROR_RATIO = 1.5;
// Beside a carrier is another signal: the power above BESIDE_FLOOR medians,
// away from it (EXCLUDE_BINS) and from the other carriers, at least
// BESIDE_SHARE of the carrier's own.
constexpr double BESIDE_FLOOR = 3.0;
constexpr int EXCLUDE_BINS = 6;
constexpr double BESIDE_SHARE = 0.15;
// In each part of the stretch SHORT_SECONDS long (a quarter of that apart) a
// carrier holds at least SHORT_SHARE of its median power there: shorter than
// a phasing pulse at 120 lines a minute, so that the phasing's black drops
// out within every pulse, and long enough that a line of the fax 100 Hz away
// hardly beats with it.
constexpr double SHORT_SECONDS = 0.016;
constexpr double SHORT_SHARE = 0.25;
// Of two lines that both look like a carrier, the one farther from where
// black and white stand on most stations is taken first; and none is taken
// within USUAL_TONE_ZONE_HZ of them, mistuning included, where fine detail
// keeps the fax's own black or white in every short part of a stretch and a
// carrier could not be told from them anyway.
constexpr double USUAL_BLACK_HZ = 1500.0;
constexpr double USUAL_WHITE_HZ = 2300.0;
constexpr double USUAL_TONE_ZONE_HZ = 100.0;
constexpr size_t MAX_CARRIERS = 3;
// The notch's width between its -3 dB points: it settles in some 30 ms and
// takes a carrier down by 25 dB or more when placed within half a hertz.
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

Spectrum spectrum_of(CarrierNotch& state) {
    const size_t n = state.stretch_samples;
    for (size_t i = 0; i < n; ++i) {
        state.spectrum_in[i] = {state.raw[i] * state.hann[i], 0.0f};
    }
    fft_execute(static_cast<fftplan>(state.plan.get()));
    Spectrum s;
    s.bin_hz = static_cast<double>(state.sample_rate_hz) / static_cast<double>(n);
    s.power.resize(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        s.power[k] = std::norm(std::complex<double>(state.spectrum_out[k]));
    }
    const double high_hz = std::min(SEARCH_HIGH_HZ, SEARCH_HIGH_OF_RATE * state.sample_rate_hz);
    s.low = static_cast<size_t>(SEARCH_LOW_HZ / s.bin_hz);
    s.high = static_cast<size_t>(high_hz / s.bin_hz);
    std::vector<double> band(s.power.begin() + static_cast<std::ptrdiff_t>(s.low),
                             s.power.begin() + static_cast<std::ptrdiff_t>(s.high));
    s.total = 0.0;
    for (const double p : band) {
        s.total += p;
    }
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2), band.end());
    s.median = band[band.size() / 2];
    return s;
}

// The lines of a spectrum, strongest first, each placed between bins by a
// parabola through the logarithms of the power around its peak.
std::vector<Line> lines_of(const Spectrum& s) {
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
        if (main < LINE_SHARE * s.total || p[k] < NARROW_RATIO * surround) {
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

bool has_line_near(const std::vector<double>& lines_hz, double hz) {
    return std::any_of(lines_hz.begin(), lines_hz.end(), [hz](double f) { return std::fabs(f - hz) <= MATCH_HZ; });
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
bool present_throughout(const CarrierNotch& state, double hz) {
    const size_t part = state.short_hann.size();
    const size_t hop = part / 4;
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz / state.sample_rate_hz);
    std::vector<std::complex<double>> phasors(part);
    std::complex<double> phasor = 1.0;
    for (size_t i = 0; i < part; ++i) {
        phasors[i] = phasor * static_cast<double>(state.short_hann[i]);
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

// A steady tone's phase at its bin turns by its frequency times the stretch
// between two stretches: that places it within hundredths of a hertz, where
// the peak alone places it within a tenth of a bin.
double refined_hz(const CarrierNotch& state, const Spectrum& s, double peak_hz) {
    if (!state.previous_valid) {
        return peak_hz;
    }
    const size_t k = bin_of(s, peak_hz);
    const std::complex<double> now(state.spectrum_out[k]);
    const std::complex<double> before(state.previous_spectrum[k]);
    const double turn = std::arg(now * std::conj(before)) / (2 * std::numbers::pi);
    const double cycles = peak_hz / s.bin_hz;  // in a stretch
    const double hz = (std::round(cycles - turn) + turn) * s.bin_hz;
    return std::fabs(hz - peak_hz) <= s.bin_hz / 2 ? hz : peak_hz;
}

// At the end of each whole stretch: the carriers kept, dropped and found.
void review_carriers(CarrierNotch& state, bool follows_previous) {
    state.previous_valid = state.previous_valid && follows_previous;
    ++state.stretch_count;
    const Spectrum s = spectrum_of(state);
    const std::vector<Line> lines = lines_of(s);
    std::vector<bool> taken(lines.size(), false);
    if (getenv("NOTCH_LINES") && (state.stretch_count < 14 || (state.stretch_count > 226 && state.stretch_count < 236))) {
        for (const Line& l : lines) fprintf(stderr, "  s%zu line %.1f %.3g comb %d thr %d\n", state.stretch_count, l.hz, l.power / s.total, in_comb(lines, l, MATCH_HZ), present_throughout(state, l.hz));
    }
    std::vector<Notch> kept;
    for (const Notch& notch : state.notches) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!taken[i] && std::fabs(lines[i].hz - notch.hz) <= MATCH_HZ) {
                taken[i] = true;
                Notch moved = notch;
                tune(moved, refined_hz(state, s, lines[i].hz), state.sample_rate_hz);
                kept.push_back(moved);
                break;
            }
        }
    }
    state.notches = std::move(kept);

    std::vector<const Line*> candidates;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool steady = state.recent_lines.size() + 1 >= STEADY_STRETCHES &&
                            std::all_of(state.recent_lines.begin(), state.recent_lines.end(),
                                        [&](const std::vector<double>& old) { return has_line_near(old, lines[i].hz); });
        if (!taken[i] && steady && distance_from_usual_tones(lines[i].hz) > USUAL_TONE_ZONE_HZ &&
            !in_comb(lines, lines[i], MATCH_HZ)) {
            candidates.push_back(&lines[i]);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Line* a, const Line* b) {
        return distance_from_usual_tones(a->hz) > distance_from_usual_tones(b->hz);
    });
    for (const Line* line : candidates) {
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
        if (beside >= BESIDE_SHARE * own && present_throughout(state, line->hz)) {
            Notch notch;
            if (getenv("NOTCH_DEBUG")) fprintf(stderr, "stretch %zu accept %.1f Hz power %.3g beside %.3g own %.3g total %.3g\n", state.stretch_count, line->hz, line->power, beside, own, s.total);
            tune(notch, refined_hz(state, s, line->hz), state.sample_rate_hz);
            state.notches.push_back(notch);
        }
    }

    std::vector<double> lines_hz;
    for (const Line& line : lines) {
        if (!in_comb(lines, line, MATCH_HZ)) {
            lines_hz.push_back(line.hz);
        }
    }
    state.recent_lines.push_back(std::move(lines_hz));
    std::copy(state.spectrum_out.begin(), state.spectrum_out.begin() + static_cast<std::ptrdiff_t>(s.high + 1),
              state.previous_spectrum.begin());
    state.previous_valid = true;
    if (state.recent_lines.size() >= STEADY_STRETCHES) {
        state.recent_lines.erase(state.recent_lines.begin());
    }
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

void LiquidFftDeleter::operator()(void* plan) const { fft_destroy_plan(static_cast<fftplan>(plan)); }

CarrierNotch make_carrier_notch(uint32_t sample_rate_hz) {
    CarrierNotch state;
    state.sample_rate_hz = sample_rate_hz;
    state.stretch_samples = stretch_of_rate(sample_rate_hz);
    state.hann = hann_window(state.stretch_samples);
    state.short_hann = hann_window(static_cast<size_t>(std::lround(SHORT_SECONDS * sample_rate_hz)));
    state.raw.resize(state.stretch_samples);
    state.spectrum_in.resize(state.stretch_samples);
    state.spectrum_out.resize(state.stretch_samples);
    state.previous_spectrum.resize(state.stretch_samples / 2 + 1);
    state.plan.reset(fft_create_plan(static_cast<unsigned>(state.stretch_samples), state.spectrum_in.data(),
                                     state.spectrum_out.data(), LIQUID_FFT_FORWARD, 0));
    return state;
}

void remove_carriers(CarrierNotch& state, std::span<float> samples, uint64_t first) {
    if (getenv("NO_NOTCH")) return;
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
                review_carriers(state, stretch == state.last_stretch + 1);
                state.last_stretch = stretch;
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
