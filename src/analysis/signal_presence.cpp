#include "analysis/signal_presence.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/signal_analysis.hpp"

namespace decode {
namespace {

// The standard's black and white, for a chart that measured none.
constexpr float STANDARD_BLACK_HZ = 1500.0f;
constexpr float STANDARD_WHITE_HZ = 2300.0f;
// How far outside black and white a transmission's frequency may stray.
constexpr float BAND_MARGIN_HZ = 200.0f;
// Noise band-passed to the fax band measures in this band about 55 % of the
// time; a chart, even at 0 dB of SNR, 70 % and more.
constexpr double IN_BAND_SHARE_MIN = 0.65;
// A carrier at black crosses zero 3000 times a second; a third of that is no carrier.
constexpr double CROSSINGS_PER_SECOND_MIN = 1000.0;
constexpr double STOP_STEP_OF_LINE = 1.0 / 8;
// Blank paper: a line whose middle frequency is this near black or white. Any
// other line of a picture varies smoothly along the line, or is like the one
// before it by at least this much; a steady carrier in noise does neither.
constexpr float PAPER_HZ = 130.0f;
constexpr double PICTURE_LIKENESS_MIN = 0.2;
constexpr size_t SMOOTHNESS_PIXELS = 320;
constexpr double SMOOTH_STEPS_SHARE_MAX = 1.0;
constexpr double PIXEL_DEVIATION_MIN_HZ = 150.0;
// A fax signal through a clear channel keeps to its band 95 % of the time and
// more; a quarter second that keeps to it less than this is weak.
constexpr double WEAK_SECONDS = 0.25;
constexpr double WEAK_IN_BAND_SHARE = 0.8;

float median_or(std::vector<float> values, float otherwise) {
    if (values.empty()) {
        return otherwise;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

uint64_t crossings_in(const EdgeLog& log, double from, double to) {
    return edge_after(log, static_cast<Ticks>(std::max(0.0, to))) - edge_after(log, static_cast<Ticks>(std::max(0.0, from)));
}

// Shapes wider than a pixel make neighbouring pixels alike: their
// differences vary less than the pixels do. Noise on a steady carrier makes
// every pixel its own, and the differences vary twice as much; but never
// as widely as pixels of all grays, fine as they may be. The pixels are
// means of the trace, a line's worth of it.
bool varies_smoothly(std::span<const float> trace) {
    const size_t per_pixel = std::max<size_t>(1, trace.size() / SMOOTHNESS_PIXELS);
    const size_t pixels = trace.size() / per_pixel;
    double sum = 0.0;
    double squares = 0.0;
    double steps = 0.0;
    double previous = 0.0;
    for (size_t p = 0; p < pixels; ++p) {
        double pixel = 0.0;
        for (size_t i = p * per_pixel; i < (p + 1) * per_pixel; ++i) {
            pixel += trace[i];
        }
        pixel /= static_cast<double>(per_pixel);
        sum += pixel;
        squares += pixel * pixel;
        if (p > 0) {
            steps += (pixel - previous) * (pixel - previous);
        }
        previous = pixel;
    }
    const auto count = static_cast<double>(std::max<size_t>(1, pixels));
    const double spread = std::max(0.0, squares - sum * sum / count);
    const double deviation_hz = std::sqrt(spread / count);
    return steps < SMOOTH_STEPS_SHARE_MAX * spread || deviation_hz >= PIXEL_DEVIATION_MIN_HZ;
}

size_t in_band(std::span<const float> trace, const FaxBand& band) {
    return static_cast<size_t>(
        std::count_if(trace.begin(), trace.end(), [&band](float hz) { return hz >= band.low_hz && hz <= band.high_hz; }));
}

}  // namespace

FaxBand fax_band_of(const std::vector<float>& black_hz, const std::vector<float>& white_hz) {
    const float black = median_or(black_hz, STANDARD_BLACK_HZ);
    const float white = median_or(white_hz, STANDARD_WHITE_HZ);
    return {std::min(black, STANDARD_BLACK_HZ) - BAND_MARGIN_HZ, std::max(white, STANDARD_WHITE_HZ) + BAND_MARGIN_HZ,
            black, white};
}

bool carries_fax(const EdgeLog& log, double from, double to, const FaxBand& band, std::vector<float>& scratch) {
    const double seconds = (to - from) / PIT_CLOCK;
    if (static_cast<double>(crossings_in(log, from, to)) < CROSSINGS_PER_SECOND_MIN * seconds) {
        return false;
    }
    const auto n = static_cast<size_t>(std::max(1L, std::lround(seconds * ANALYSIS_RATE_HZ)));
    scratch.resize(n);
    frequency_trace(log, from, (to - from) / static_cast<double>(n), scratch);
    return static_cast<double>(in_band(scratch, band)) >= IN_BAND_SHARE_MIN * static_cast<double>(n);
}

double weak_share(std::span<const float> trace, const FaxBand& band) {
    const auto window = static_cast<size_t>(WEAK_SECONDS * ANALYSIS_RATE_HZ);
    const size_t windows = std::max<size_t>(1, trace.size() / window);
    const size_t each = trace.size() / windows;
    if (each == 0) {
        return 1.0;
    }
    size_t weak = 0;
    for (size_t w = 0; w < windows; ++w) {
        const size_t kept = in_band(trace.subspan(w * each, each), band);
        weak += static_cast<double>(kept) < WEAK_IN_BAND_SHARE * static_cast<double>(each) ? 1 : 0;
    }
    return static_cast<double>(weak) / static_cast<double>(windows);
}

double weak_share_over(const EdgeLog& log, double from, double to, const FaxBand& band, std::vector<float>& scratch) {
    const double seconds = (to - from) / PIT_CLOCK;
    if (static_cast<double>(crossings_in(log, from, to)) < CROSSINGS_PER_SECOND_MIN * seconds) {
        return 1.0;
    }
    scratch.resize(static_cast<size_t>(std::max(1L, std::lround(seconds * ANALYSIS_RATE_HZ))));
    frequency_trace(log, from, (to - from) / static_cast<double>(scratch.size()), scratch);
    return weak_share(scratch, band);
}

bool fax_absent(const EdgeLog& log, double from, double to, const FaxBand& band, std::vector<float>& scratch) {
    const double step = WEAK_SECONDS * PIT_CLOCK;
    for (double at = from; at < to; at += step) {
        if (carries_fax(log, at, std::min(to, at + step), band, scratch)) {
            return false;
        }
    }
    return true;
}

double mean_line_likeness(const EdgeLog& log, double from, double to, double line_ticks, std::vector<float>& scratch) {
    double sum = 0.0;
    int lines = 0;
    for (double at = from + line_ticks; at + line_ticks <= to; at += line_ticks) {
        sum += line_likeness(log, at, line_ticks, scratch);
        ++lines;
    }
    return lines > 0 ? sum / lines : 0.0;
}

LineSignal line_signal(const EdgeLog& log, double line_start, double line_ticks, const FaxBand& band,
                       std::vector<float>& scratch) {
    LineSignal line;
    line.fax = carries_fax(log, line_start, line_start + line_ticks, band, scratch);
    if (!line.fax) {
        return line;
    }
    line.weak_share = static_cast<float>(weak_share(scratch, band));
    const bool smooth = varies_smoothly(scratch);
    double sum_hz = 0.0;
    for (const float hz : scratch) {
        sum_hz += hz;
    }
    line.mean_hz = static_cast<float>(sum_hz / static_cast<double>(std::max<size_t>(1, scratch.size())));
    // The middle of every other sample of the trace, in place: the trace is not needed after.
    const size_t kept = (scratch.size() + 1) / 2;
    for (size_t i = 0; i < kept; ++i) {
        scratch[i] = scratch[2 * i];
    }
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(kept / 2);
    std::nth_element(scratch.begin(), middle, scratch.begin() + static_cast<std::ptrdiff_t>(kept));
    line.middle_hz = *middle;
    if (smooth) {
        line.picture = true;
        return line;
    }
    const bool paper = std::fabs(line.middle_hz - band.white_hz) <= PAPER_HZ ||
                       std::fabs(line.middle_hz - band.black_hz) <= PAPER_HZ;
    const bool alike = line_likeness(log, line_start, line_ticks, scratch) >= PICTURE_LIKENESS_MIN;
    line.picture = paper || alike;
    line.flat = !alike;
    return line;
}

bool carries_picture(const EdgeLog& log, double line_start, double line_ticks, const FaxBand& band,
                     std::vector<float>& scratch) {
    return line_signal(log, line_start, line_ticks, band, scratch).picture;
}

double fax_signal_stop(const EdgeLog& log, double from, double to, double line_ticks, const FaxBand& band,
                       std::vector<float>& scratch) {
    const double step = line_ticks * STOP_STEP_OF_LINE;
    for (double at = from; at + step <= to; at += step) {
        if (!carries_fax(log, at, at + step, band, scratch)) {
            return at;
        }
    }
    return to;
}

double fax_signal_start(const EdgeLog& log, double from, double to, double line_ticks, const FaxBand& band,
                        std::vector<float>& scratch) {
    const double step = line_ticks * STOP_STEP_OF_LINE;
    double at = to;
    while (at - step >= from && carries_fax(log, at - step, at, band, scratch)) {
        at -= step;
    }
    return at;
}

}  // namespace decode
