#include "analysis/signal_analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/fax_standard.hpp"

namespace decode {

namespace {

// A tone is there when it holds this share of the variance (a square
// alternation holds 8 / pi^2 of it in its fundamental).
constexpr double TONE_SHARE_MIN = 0.45;
// A picture's line holds a few per cent of its variance at any one tone.
constexpr double TONE_LIKE_SHARE_MIN = 0.2;
// The measured frequency is weighed within these bounds, a few hundred hertz beyond black and white.
constexpr float TRACE_LOWEST_HZ = 1100.0f;
constexpr float TRACE_HIGHEST_HZ = 2700.0f;
// Phasing: black and white this far apart, a white share of the line near the
// pulse's, nearly all of it in one run, and the rest close to black.
constexpr float CONTRAST_MIN_HZ = 300.0f;
constexpr double WHITE_SHARE_MIN = 0.02;
constexpr double WHITE_SHARE_MAX = 0.12;
constexpr double PULSE_RUN_SHARE_MIN = 0.8;
constexpr double BLACK_SHARE_MIN = 0.8;
constexpr size_t RUN_GAP_MAX = 3;  // samples of noise that do not break a pulse
// Quantiles that stand for black and white in a phasing line.
constexpr double BLACK_QUANTILE = 0.3;
constexpr double WHITE_QUANTILE = 0.99;
// A phasing line seen in place: its pulse mostly white, the rest nearly all black,
// with a margin at the line's start, after the pulse of the line before, for
// the detector to settle.
constexpr double LINE_PULSE_WHITE_MIN = 0.6;
constexpr double LINE_REST_WHITE_MAX = 0.05;
constexpr double LINE_SETTLE_SHARE = 0.03;
// A tone's onset is looked for with windows of a sixteenth of a line, half a
// window apart: a window passes as soon as the tone is most of what varies in
// it, which black before the tone hardly does.
constexpr double ONSET_WINDOW_SHARE = 1.0 / 16;
constexpr double ONSET_STEP_OF_WINDOW = 0.5;
// The stop tone's share is taken over windows this long, or the trace where shorter.
constexpr double STOP_TONE_WINDOW_SECONDS = 0.25;
// A start tone's share is also taken as the mean over windows this long:
// flutter turns the phase of its fast alternation within a line, and a
// share over the whole line then falls short of one that is plainly there.
constexpr double START_TONE_WINDOW_SECONDS = 0.1;
// A faint stop tone's onset is looked for a window every this share of one.
constexpr double FAINT_ONSET_STEP_OF_WINDOW = 0.125;

// Lines are alike when their frequency correlates within this many samples of
// shift, and only when each varies by at least this much.
constexpr int LIKENESS_SHIFT_MAX = 2;
constexpr float LIKENESS_CONTRAST_MIN_HZ = 10.0f;

// The pulse's middle is measured over this share of a line either side of where it roughly is.
constexpr double PULSE_WINDOW_SHARE = 0.06;
// A pulse there holds at least this share of a whole pulse of white.
constexpr double PULSE_WHITE_MIN = 0.6;
// It is then measured again over the pulse and this share of a line either
// side, a few times, each about the middle found before.
constexpr double PULSE_NEAR_MARGIN_SHARE = 0.005;
constexpr int PULSE_NEAR_PASSES = 3;

// The centroid in time of how white the signal is over [from, to), each half
// period at its own frequency: the centroid stands where the pulse does, with
// no lag, as the pixels are read.
struct Centroid {
    double at;
    double weight;  // ticks of full white
};

Centroid whiteness_centroid(const EdgeLog& log, double from, double to, float black, float white) {
    // A pulse looked for near the start of the signal may reach back before time 0.
    uint64_t i = edge_after(log, static_cast<Ticks>(std::max(0.0, from)));
    double weight = 0.0;
    double moment = 0.0;
    double t = from;
    while (t < to) {
        const double next = i < log.end ? std::min(to, static_cast<double>(edge_time(log, i))) : to;
        if (i > log.first && i < log.end && next > t) {
            const auto half_period = static_cast<float>(edge_time(log, i) - edge_time(log, i - 1));
            const float hz = static_cast<float>(PIT_CLOCK) / (2 * half_period);
            const double whiteness = std::clamp((hz - black) / (white - black), 0.0f, 1.0f);
            weight += whiteness * (next - t);
            moment += whiteness * (next - t) * (next + t) / 2;
        }
        t = next;
        ++i;
    }
    return {weight > 0.0 ? moment / weight : (from + to) / 2, weight};
}

size_t samples_per_line(double line_ticks) {
    return static_cast<size_t>(std::lround(line_ticks * ANALYSIS_RATE_HZ / PIT_CLOCK));
}

struct Levels {
    float black;
    float white;
};

// Keys are looked at a byte at a time from the top.
constexpr unsigned DIGIT_BITS = 8;
constexpr uint32_t DIGIT_MASK = (1u << DIGIT_BITS) - 1;
constexpr unsigned TOP_DIGIT_SHIFT = 32 - DIGIT_BITS;
using DigitCounts = std::array<size_t, DIGIT_MASK + 1>;

uint32_t digit_at(uint32_t key, unsigned shift) { return (key >> shift) & DIGIT_MASK; }

// Counted in four tallies side by side: keys in a row most often share a
// digit, and one tally would make each count wait on the one before.
DigitCounts digit_counts(const std::vector<uint32_t>& keys, unsigned shift) {
    constexpr size_t TALLIES = 4;
    std::array<DigitCounts, TALLIES> tallies{};
    size_t i = 0;
    for (; i + TALLIES <= keys.size(); i += TALLIES) {
        for (size_t t = 0; t < TALLIES; ++t) {
            ++tallies[t][digit_at(keys[i + t], shift)];
        }
    }
    for (; i < keys.size(); ++i) {
        ++tallies[0][digit_at(keys[i], shift)];
    }
    DigitCounts counts{};
    for (size_t d = 0; d < counts.size(); ++d) {
        counts[d] = (tallies[0][d] + tallies[1][d]) + (tallies[2][d] + tallies[3][d]);
    }
    return counts;
}

// The digit that the key of `rank` has, and its rank among the keys with that digit.
uint32_t digit_of_rank(const DigitCounts& counts, size_t& rank) {
    uint32_t digit = 0;
    while (counts[digit] <= rank) {
        rank -= counts[digit++];
    }
    return digit;
}

// The keys with the digit, kept in place.
void keep_digit(std::vector<uint32_t>& keys, unsigned shift, uint32_t digit) {
    size_t kept = 0;
    for (const uint32_t key : keys) {
        keys[kept] = key;
        kept += digit_at(key, shift) == digit;
    }
    keys.resize(kept);
}

// The key of the given rank (0 the least) among keys that share their bytes
// above `shift`, in the order of their bits, exactly as a sort would place
// it: a byte at a time, the keys kept each time those that share the bytes
// found so far. No key is compared with another, so nothing waits on a guess
// of where one falls.
uint32_t key_of_rank(std::vector<uint32_t>& keys, size_t rank, unsigned shift) {
    for (;; shift -= DIGIT_BITS) {
        const uint32_t digit = digit_of_rank(digit_counts(keys, shift), rank);
        keep_digit(keys, shift, digit);
        if (shift == 0) {
            return keys.front();
        }
    }
}

// The keys of two ranks, low_rank below high_rank: counted together while
// they share their top bytes, then apart.
std::array<uint32_t, 2> keys_of_ranks(std::vector<uint32_t>& keys, size_t low_rank, size_t high_rank) {
    // The top bytes that every key shares tell nothing: the first to look at is the highest that some differ in.
    uint32_t all = ~0u;
    uint32_t any = 0;
    for (const uint32_t key : keys) {
        all &= key;
        any |= key;
    }
    unsigned shift = TOP_DIGIT_SHIFT;
    while (shift > 0 && digit_at(all, shift) == digit_at(any, shift)) {
        shift -= DIGIT_BITS;
    }
    for (;; shift -= DIGIT_BITS) {
        const DigitCounts counts = digit_counts(keys, shift);
        const uint32_t low = digit_of_rank(counts, low_rank);
        const uint32_t high = digit_of_rank(counts, high_rank);
        if (low != high) {
            std::vector<uint32_t> lows = keys;
            keep_digit(lows, shift, low);
            keep_digit(keys, shift, high);
            if (shift == 0) {
                return {lows.front(), keys.front()};
            }
            return {key_of_rank(lows, low_rank, shift - DIGIT_BITS), key_of_rank(keys, high_rank, shift - DIGIT_BITS)};
        }
        if (counts[low] < keys.size()) {
            keep_digit(keys, shift, low);
        }
        if (shift == 0) {
            return {keys.front(), keys.front()};
        }
    }
}

// The black and white quantiles of a trace. Frequencies are never negative,
// and the bits of floats that are not order as the floats do: each quantile
// is found in the bits. Anything else is sorted into place.
Levels black_and_white(std::span<const float> trace) {
    const auto rank = [&trace](double q) { return static_cast<size_t>(q * static_cast<double>(trace.size() - 1)); };
    std::vector<uint32_t> keys(trace.size());
    uint32_t highest = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        keys[i] = std::bit_cast<uint32_t>(trace[i]);
        highest = std::max(highest, keys[i]);
    }
    if (!trace.empty() && highest <= std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity())) {
        const auto [black, white] = keys_of_ranks(keys, rank(BLACK_QUANTILE), rank(WHITE_QUANTILE));
        return {std::bit_cast<float>(black), std::bit_cast<float>(white)};
    }
    std::vector<float> values(trace.begin(), trace.end());
    const auto at = [&values, &rank](double q) { return values.begin() + static_cast<std::ptrdiff_t>(rank(q)); };
    std::nth_element(values.begin(), at(BLACK_QUANTILE), values.end());
    std::nth_element(at(BLACK_QUANTILE) + 1, at(WHITE_QUANTILE), values.end());
    return {*at(BLACK_QUANTILE), *at(WHITE_QUANTILE)};
}

struct Run {
    size_t first;   // may be past the end: the run goes round
    size_t length;  // samples from first to its last white sample
    size_t white;   // white samples in it
};

// The run of white that holds most white samples, the line taken as a circle.
Run longest_white_run(std::span<const float> trace, float threshold) {
    const size_t n = trace.size();
    // Start after a black sample, so that no run is cut in two by the circle's seam.
    size_t origin = 0;
    while (origin < n && trace[origin] > threshold) {
        ++origin;
    }
    Run best{0, 0, 0};
    Run current{0, 0, 0};
    size_t gap = RUN_GAP_MAX + 1;
    for (size_t i = 1; i <= n; ++i) {
        const size_t at = (origin + i) % n;
        if (trace[at] > threshold) {
            if (gap > RUN_GAP_MAX) {
                current = {origin + i, 0, 0};
            }
            current.length = origin + i - current.first + 1;
            ++current.white;
            gap = 0;
            if (current.white > best.white) {
                best = current;
            }
        } else {
            ++gap;
        }
    }
    return best;
}

double correlation_with_line_before(const EdgeLog& log, double line_start, double line_ticks,
                                    std::vector<float>& scratch, size_t window, bool either_sign);

// tone_share at several tones in one pass over the trace: each tone's
// recurrence runs step for step as it does alone, beside the others, which
// it does not wait on.
template <size_t TONES>
std::array<double, TONES> tone_shares(std::span<const float> trace, double trace_rate_hz,
                                      const std::array<double, TONES>& tones_hz) {
    std::array<double, TONES> shares{};
    if (trace.size() < 2) {
        return shares;
    }
    double mean = 0.0;
    for (const float v : trace) {
        mean += v;
    }
    mean /= static_cast<double>(trace.size());
    std::array<double, TONES> coefficients{};
    for (size_t k = 0; k < TONES; ++k) {
        coefficients[k] = 2.0 * std::cos(2.0 * std::numbers::pi * tones_hz[k] / trace_rate_hz);
    }
    std::array<double, TONES> s1{};
    std::array<double, TONES> s2{};
    double variance = 0.0;
    for (const float v : trace) {
        const double x = v - mean;
        variance += x * x;
        for (size_t k = 0; k < TONES; ++k) {
            const double s0 = x + coefficients[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    for (size_t k = 0; k < TONES; ++k) {
        const double power = s1[k] * s1[k] + s2[k] * s2[k] - coefficients[k] * s1[k] * s2[k];
        shares[k] = variance > 0.0 ? 2.0 * power / (static_cast<double>(trace.size()) * variance) : 0.0;
    }
    return shares;
}

// Both start tones' shares, each the mean over windows of START_TONE_WINDOW_SECONDS.
std::array<double, 2> start_tone_shares_in_windows(std::span<const float> trace, double trace_rate_hz) {
    const auto window = std::max<size_t>(2, static_cast<size_t>(START_TONE_WINDOW_SECONDS * trace_rate_hz));
    const size_t windows = std::max<size_t>(1, trace.size() / window);
    const size_t each = trace.size() / windows;
    std::array<double, 2> sums{};
    for (size_t w = 0; w < windows; ++w) {
        const std::array<double, 2> shares =
            tone_shares<2>(trace.subspan(w * each, each), trace_rate_hz, {START_TONE_576_HZ, START_TONE_288_HZ});
        sums[0] += shares[0];
        sums[1] += shares[1];
    }
    return {sums[0] / static_cast<double>(windows), sums[1] / static_cast<double>(windows)};
}

}  // namespace

double tone_share(std::span<const float> trace, double trace_rate_hz, double tone_hz) {
    if (trace.size() < 2) {
        return 0.0;
    }
    double mean = 0.0;
    for (const float v : trace) {
        mean += v;
    }
    mean /= static_cast<double>(trace.size());
    // Goertzel's recurrence at the tone, over the signal less its mean.
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * tone_hz / trace_rate_hz);
    double s1 = 0.0;
    double s2 = 0.0;
    double variance = 0.0;
    for (const float v : trace) {
        const double x = v - mean;
        variance += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return variance > 0.0 ? 2.0 * power / (static_cast<double>(trace.size()) * variance) : 0.0;
}

double stop_tone_share_over(std::span<const float> trace, double trace_rate_hz) {
    const auto window = std::max<size_t>(1, static_cast<size_t>(STOP_TONE_WINDOW_SECONDS * trace_rate_hz));
    const size_t windows = std::max<size_t>(1, trace.size() / window);
    const size_t each = trace.size() / windows;
    double sum = 0.0;
    for (size_t w = 0; w < windows; ++w) {
        sum += tone_share(trace.subspan(w * each, each), trace_rate_hz, STOP_TONE_HZ);
    }
    return sum / static_cast<double>(windows);
}

double faint_stop_tone_onset(const EdgeLog& log, double from, double to, double share, std::vector<float>& scratch) {
    const double window = STOP_TONE_WINDOW_SECONDS * PIT_CLOCK;
    const size_t n = samples_per_line(window);
    scratch.resize(n);
    const double sample_step = window / static_cast<double>(n);
    for (double at = from - window / 2; at + window / 2 < to; at += window * FAINT_ONSET_STEP_OF_WINDOW) {
        frequency_trace(log, at, sample_step, scratch);
        for (float& hz : scratch) {
            hz = std::clamp(hz, TRACE_LOWEST_HZ, TRACE_HIGHEST_HZ);
        }
        // The tone set in within the step before this window's middle: halfway, as near as it tells.
        if (tone_share(scratch, PIT_CLOCK / sample_step, STOP_TONE_HZ) >= share) {
            return std::max(from, at + (window - window * FAINT_ONSET_STEP_OF_WINDOW) / 2);
        }
    }
    return to;
}

Stretch classify_stretch(const EdgeLog& log, double start, double line_ticks, std::vector<float>& scratch) {
    const size_t n = samples_per_line(line_ticks);
    scratch.resize(n);
    const double step = line_ticks / static_cast<double>(n);
    frequency_trace(log, start, step, scratch);
    const double rate = PIT_CLOCK / step;
    const auto [black, white] = black_and_white(scratch);
    // The clicks of a fade, far outside the band, would outweigh a tone in the variance.
    for (float& hz : scratch) {
        hz = std::clamp(hz, TRACE_LOWEST_HZ, TRACE_HIGHEST_HZ);
    }
    Stretch stretch;
    stretch.stop_tone_share = static_cast<float>(stop_tone_share_over(scratch, rate));
    struct ToneCase {
        double tone_hz;
        StretchKind kind;
    };
    constexpr ToneCase tones[] = {{START_TONE_576_HZ, StretchKind::start_tone_576},
                                  {START_TONE_288_HZ, StretchKind::start_tone_288},
                                  {STOP_TONE_HZ, StretchKind::stop_tone}};
    std::array<double, std::size(tones)> shares =
        tone_shares<std::size(tones)>(scratch, rate, {tones[0].tone_hz, tones[1].tone_hz, tones[2].tone_hz});
    const std::array<double, 2> windowed = start_tone_shares_in_windows(scratch, rate);
    shares[0] = std::max(shares[0], windowed[0]);
    shares[1] = std::max(shares[1], windowed[1]);
    for (size_t k = 0; k < std::size(tones); ++k) {
        const ToneCase& tone = tones[k];
        const double share = shares[k];
        if (share >= TONE_SHARE_MIN) {
            stretch.kind = tone.kind;
            return stretch;
        }
        stretch.tone_like = stretch.tone_like || share >= TONE_LIKE_SHARE_MIN;
    }
    if (white - black < CONTRAST_MIN_HZ) {
        return stretch;
    }
    const float threshold = (black + white) / 2;
    const auto white_count = static_cast<size_t>(std::count_if(scratch.begin(), scratch.end(), [threshold](float f) { return f > threshold; }));
    const auto near_black = static_cast<size_t>(std::count_if(scratch.begin(), scratch.end(), [&](float f) {
        return std::fabs(f - black) < (white - black) / 4;
    }));
    const double white_share = static_cast<double>(white_count) / static_cast<double>(n);
    if (white_share < WHITE_SHARE_MIN || white_share > WHITE_SHARE_MAX ||
        static_cast<double>(near_black) < BLACK_SHARE_MIN * static_cast<double>(n - white_count)) {
        return stretch;
    }
    const Run run = longest_white_run(scratch, threshold);
    if (static_cast<double>(run.white) < PULSE_RUN_SHARE_MIN * static_cast<double>(white_count)) {
        return stretch;
    }
    // Roughly where the pulse stands; its middle is then measured on the edges themselves.
    const double rough_centre = start + (static_cast<double>(run.first) + static_cast<double>(run.length) / 2) * step;
    const std::optional<double> centre = pulse_centre(log, rough_centre, line_ticks, black, white);
    if (!centre) {
        return stretch;
    }
    stretch.kind = StretchKind::phasing;
    stretch.black_hz = black;
    stretch.white_hz = white;
    stretch.pulse_centre = *centre;
    return stretch;
}

std::optional<double> pulse_centre(const EdgeLog& log, double around, double line_ticks, float black_hz,
                                   float white_hz) {
    const double reach = PULSE_WINDOW_SHARE * line_ticks;
    Centroid centroid = whiteness_centroid(log, around - reach, around + reach, black_hz, white_hz);
    if (centroid.weight < PULSE_WHITE_MIN * PHASING_PULSE_SHARE * line_ticks) {
        return std::nullopt;
    }
    // Then over little more than the pulse itself, about where it stands, so
    // that less of the noise around it weighs in: the middle is where the pulse balances.
    const double near = (PHASING_PULSE_SHARE / 2 + PULSE_NEAR_MARGIN_SHARE) * line_ticks;
    for (int pass = 0; pass < PULSE_NEAR_PASSES; ++pass) {
        centroid = whiteness_centroid(log, centroid.at - near, centroid.at + near, black_hz, white_hz);
    }
    return centroid.at;
}

double tone_onset(const EdgeLog& log, double from, double to, double tone_hz, double line_ticks,
                  std::vector<float>& scratch) {
    const double window = line_ticks * ONSET_WINDOW_SHARE;
    const double step = window * ONSET_STEP_OF_WINDOW;
    const size_t n = samples_per_line(window);
    scratch.resize(n);
    const double sample_step = window / static_cast<double>(n);
    for (double at = from; at < to; at += step) {
        frequency_trace(log, at, sample_step, scratch);
        for (float& hz : scratch) {
            hz = std::clamp(hz, TRACE_LOWEST_HZ, TRACE_HIGHEST_HZ);
        }
        if (tone_share(scratch, PIT_CLOCK / sample_step, tone_hz) >= TONE_SHARE_MIN) {
            return at;
        }
    }
    return to;
}

bool is_phasing_line(const EdgeLog& log, double line_start, double line_ticks, float threshold_hz,
                     std::vector<float>& scratch) {
    const size_t n = samples_per_line(line_ticks);
    scratch.resize(n);
    frequency_trace(log, line_start, line_ticks / static_cast<double>(n), scratch);
    const auto pulse_start = n - static_cast<size_t>(PHASING_PULSE_SHARE * static_cast<double>(n));
    const auto rest_start = static_cast<size_t>(LINE_SETTLE_SHARE * static_cast<double>(n));
    size_t pulse_white = 0;
    size_t rest_white = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool white = scratch[i] > threshold_hz;
        pulse_white += i >= pulse_start && white ? 1 : 0;
        rest_white += i >= rest_start && i < pulse_start && white ? 1 : 0;
    }
    return static_cast<double>(pulse_white) >= LINE_PULSE_WHITE_MIN * static_cast<double>(n - pulse_start) &&
           static_cast<double>(rest_white) <= LINE_REST_WHITE_MAX * static_cast<double>(pulse_start - rest_start);
}

double line_likeness(const EdgeLog& log, double line_start, double line_ticks, std::vector<float>& scratch) {
    const size_t n = samples_per_line(line_ticks);
    return correlation_with_line_before(log, line_start, line_ticks, scratch, std::max<size_t>(1, n / LINE_PIXELS), false);
}

double line_kinship(const EdgeLog& log, double line_start, double line_ticks, double smoothing_ticks,
                    std::vector<float>& scratch) {
    const auto window = static_cast<size_t>(std::lround(smoothing_ticks * ANALYSIS_RATE_HZ / PIT_CLOCK));
    return correlation_with_line_before(log, line_start, line_ticks, scratch, std::max<size_t>(1, window), true);
}

namespace {

double correlation_with_line_before(const EdgeLog& log, double line_start, double line_ticks,
                                    std::vector<float>& scratch, size_t window, bool either_sign) {
    const size_t n = samples_per_line(line_ticks);
    scratch.resize(2 * n + window);
    frequency_trace(log, line_start - line_ticks, line_ticks / static_cast<double>(n), scratch);
    // Each sample the mean over about a pixel from it: thin lines that slant
    // a little still overlap from one line to the next.
    double sum = 0.0;
    for (size_t i = 0; i < 2 * n + window; ++i) {
        sum += scratch[i];
        if (i >= window) {
            sum -= scratch[i - window];
            scratch[i - window] = static_cast<float>(sum / static_cast<double>(window));
        }
    }
    const std::span<const float> before(scratch.data(), n);
    const std::span<const float> line(scratch.data() + n, n);
    const auto centred = [n](std::span<const float> v, double& spread) {
        double mean = 0.0;
        for (const float f : v) {
            mean += f;
        }
        mean /= static_cast<double>(n);
        double squares = 0.0;
        for (const float f : v) {
            squares += (f - mean) * (f - mean);
        }
        spread = std::sqrt(squares / static_cast<double>(n));
        return mean;
    };
    double spread_before = 0.0;
    double spread_line = 0.0;
    const double mean_before = centred(before, spread_before);
    const double mean_line = centred(line, spread_line);
    if (spread_before < LIKENESS_CONTRAST_MIN_HZ || spread_line < LIKENESS_CONTRAST_MIN_HZ) {
        return 0.0;
    }
    double best = -1.0;
    const auto reach = static_cast<size_t>(LIKENESS_SHIFT_MAX);
    for (size_t shift = 0; shift <= 2 * reach; ++shift) {
        double products = 0.0;
        for (size_t i = reach; i + reach < n; ++i) {
            products += (before[i] - mean_before) * (line[i + shift - reach] - mean_line);
        }
        const double correlation = products / (static_cast<double>(n - 2 * reach) * spread_before * spread_line);
        best = std::max(best, either_sign ? std::fabs(correlation) : correlation);
    }
    return best;
}

}  // namespace

}  // namespace decode
