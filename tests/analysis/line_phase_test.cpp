// Lines that meet the samples at every fraction of one: with a clock error a
// line lasts no whole number of samples, so each starts at its own fraction of
// a sample. Decoded in this process, such a chart must come out as well as the
// same chart sent on a clock that makes every line a whole number of samples,
// its line start where the transmitter put it: the phasing before the picture
// keeps the picture's line clock to the fraction of a sample.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/in_process_decode.hpp"
#include "support/chart_compare.hpp"
#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"

namespace {

constexpr int WIDTH = 640;
constexpr ChartSize SENT_SIZE = {WIDTH, 60};
constexpr uint64_t SEEDS[] = {3, 11};
// 62.5 ppm moves each 4000-sample line a quarter of a sample on from the last.
constexpr double CLOCK_PPM[] = {62.5, -100, 300};
constexpr double PSNR_LOSS_MAX_DB = 1.0;
// Past this a chart differs from what was sent by little more than its
// rounding to 256 grays (which alone leaves 59 dB): no loss is told there.
constexpr double PSNR_TOLD_DB = 55.0;
constexpr double START_SAMPLES_MAX = 0.1;

struct PhaseCase {
    uint32_t sample_rate_hz;
    uint16_t lpm;
};

struct Decoded {
    double psnr_db = 0;
    double start_samples = 0;  // the first line's start against the true one
};

Decoded decode_at(uint64_t seed, const PhaseCase& c, double clock_ppm) {
    demo::Transmission t;
    t.picture = seeded_chart(seed, SENT_SIZE);
    t.lpm = c.lpm;
    t.clock_ppm = clock_ppm;
    t.sample_rate_hz = c.sample_rate_hz;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> audio = render_recording(transmitter);
    const InProcessDecode decoded = decode_in_process(audio, c.sample_rate_hz, WIDTH);
    Decoded out;
    if (decoded.picture.lines == 0) {
        return out;
    }
    const TrueTiming truth = true_timing(transmitter);
    const TimingError e = timing_error(decoded.lines.timing, truth, WIDTH);
    out.psnr_db = score_chart(decoded.picture, t.picture).psnr256_db;
    out.start_samples = e.start_pixels / WIDTH * truth.line_ticks / (PIT_CLOCK / static_cast<double>(c.sample_rate_hz));
    return out;
}

class LinePhaseTable : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(LinePhaseTable, DecodesAsWellAtEveryFractionOfASample) {
    const PhaseCase& c = GetParam();
    for (const uint64_t seed : SEEDS) {
        const Decoded whole = decode_at(seed, c, 0);
        ASSERT_GT(whole.psnr_db, 0) << "seed " << seed << ": no chart found at 0 ppm";
        for (const double ppm : CLOCK_PPM) {
            const Decoded shifted = decode_at(seed, c, ppm);
            EXPECT_GE(std::min(shifted.psnr_db, PSNR_TOLD_DB), std::min(whole.psnr_db, PSNR_TOLD_DB) - PSNR_LOSS_MAX_DB)
                << "seed " << seed << ", " << ppm << " ppm";
            EXPECT_LE(std::fabs(shifted.start_samples), START_SAMPLES_MAX) << "seed " << seed << ", " << ppm << " ppm";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SeededCharts, LinePhaseTable,
                         ::testing::Values(PhaseCase{8000, 60}, PhaseCase{8000, 120}, PhaseCase{8000, 240},
                                           PhaseCase{11025, 120}),
                         [](const ::testing::TestParamInfo<PhaseCase>& param) {
                             return std::to_string(param.param.sample_rate_hz) + "_Hz_" +
                                    std::to_string(param.param.lpm) + "_lpm";
                         });

}  // namespace
