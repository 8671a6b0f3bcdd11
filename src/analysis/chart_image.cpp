#include "analysis/chart_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "platform/pc/frame.hpp"
#include "rx/gray_mapping.hpp"

namespace decode {

namespace {

constexpr double WHITEST = 255.0;
constexpr int IOC_576 = 576;
constexpr int IOC_288 = 288;
// Lines whose pixels are read in one call, which reads a few lines at once faster than one.
constexpr size_t LINES_AT_ONCE = 8;

// Two doubles in one register, lane by lane (a compiler's vector extension).
using TwoDoubles = double __attribute__((vector_size(16)));
using TwoLongs = int64_t __attribute__((vector_size(16)));

void full_grays(std::span<const float> hz, const ToneEdges& tones, uint8_t* row) {
    const double scale = WHITEST / (tones.white_hz - tones.black_hz);
    // Two pixels at a time, each as std::clamp and then lround would give it
    // (a gray is never negative), with no branch for the picture to mispredict.
    size_t x = 0;
    for (; x + 2 <= hz.size(); x += 2) {
        TwoDoubles gray = (TwoDoubles{hz[x], hz[x + 1]} - tones.black_hz) * scale;
        gray = gray < 0.0 ? 0.0 : gray;
        gray = WHITEST < gray ? WHITEST : gray;
        const TwoLongs rounded = __builtin_convertvector(gray + 0.5, TwoLongs);
        row[x] = static_cast<uint8_t>(rounded[0]);
        row[x + 1] = static_cast<uint8_t>(rounded[1]);
    }
    for (; x < hz.size(); ++x) {
        row[x] = static_cast<uint8_t>(std::clamp((hz[x] - tones.black_hz) * scale, 0.0, WHITEST) + 0.5);
    }
}

void receiver_grays(std::span<const float> hz, const GrayMapping& mapping, const std::array<uint8_t, GRAY_LEVELS>& shown,
                    uint8_t* row) {
    for (const float f : hz) {
        const long period = f > 0 ? std::lround(PIT_CLOCK / f) : 0;
        const uint8_t level = gray_of_period(mapping, static_cast<uint16_t>(std::clamp(period, 0l, long{UINT16_MAX})));
        *row++ = shown[level & (GRAY_LEVELS - 1)];
    }
}

}  // namespace

int true_aspect_width(StretchKind start_tone) {
    const int ioc = start_tone == StretchKind::start_tone_288 ? IOC_288 : IOC_576;
    return static_cast<int>(std::lround(std::numbers::pi * ioc));
}

std::vector<uint8_t> chart_grays(const EdgeLog& log, const ChartTiming& timing, int width, const ToneEdges& tones,
                                 int grays, const std::array<uint8_t, GRAY_LEVELS>& gray_table) {
    const auto columns = static_cast<size_t>(width);
    std::vector<uint8_t> picture(static_cast<size_t>(timing.lines) * columns);
    std::vector<float> hz(columns);
    const GrayMapping mapping = mapping_for_tones(tones);
    std::array<uint8_t, GRAY_LEVELS> shown{};
    for (int level = 0; level < GRAY_LEVELS; ++level) {
        shown[static_cast<size_t>(level)] = gray_to_8bit(gray_table[level]);
    }
    const double pixel_ticks = timing.line_ticks / width;
    const CrossingsRead picture_only{timing.first_line_start - timing.lines_before * timing.line_ticks,
                                     timing.first_line_start + (timing.lines + timing.lines_after) * timing.line_ticks};
    std::array<double, LINES_AT_ONCE> starts{};
    hz.resize(LINES_AT_ONCE * columns);
    for (int first = 0; first < timing.lines; first += static_cast<int>(LINES_AT_ONCE)) {
        const auto lines = static_cast<size_t>(std::min(static_cast<int>(LINES_AT_ONCE), timing.lines - first));
        for (size_t i = 0; i < lines; ++i) {
            starts[i] = timing.first_line_start + (first + static_cast<int>(i)) * timing.line_ticks;
        }
        lines_pixel_frequencies(log, std::span<const double>(starts.data(), lines), pixel_ticks,
                                std::span<float>(hz.data(), lines * columns), picture_only);
        for (size_t i = 0; i < lines; ++i) {
            const std::span<const float> line_hz(hz.data() + i * columns, columns);
            uint8_t* row = picture.data() + (static_cast<size_t>(first) + i) * columns;
            if (grays == RECEIVER_GRAYS) {
                receiver_grays(line_hz, mapping, shown, row);
            } else {
                full_grays(line_hz, tones, row);
            }
        }
    }
    return picture;
}

}  // namespace decode
