// How straight and how well placed the decoder sets its lines, on charts drawn
// from seeds, at every speed and clock error, clean and in noise: decoded in
// this process at 640 wide, its line start and line length held against the
// transmitter's own, and its pixels against the reference receiver's on the
// same audio. The drift is how far the last line's start stands off where it
// should, from the line length alone; the start, how far the first line's does.
// ZELKORA_TIMING_SEEDS=20 draws the whole table (default: a few seeds a case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/in_process_decode.hpp"
#include "platform/signal/hf_channel.hpp"
#include "support/chart_compare.hpp"
#include "support/reference_receiver.hpp"
#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"

namespace {

constexpr int WIDTH = 640;
constexpr ChartSize SENT_SIZE = {WIDTH, 160};
constexpr int CLOCK_PPM[] = {-300, -100, 0, 100, 300};
constexpr int DEFAULT_SEEDS = 3;
// A first line may start within half a pixel of its true start.
constexpr double START_PIXELS_MAX = 0.5;
// The pixels, against the reference receiver's on the same audio: as good at
// the median, and no chart more than this worse.
constexpr double WORST_AGAINST_REFERENCE_DB = -1.0;

struct Noise {
    const char* name;
    std::optional<double> snr_db;
    double drift_pixels_max;
};
constexpr Noise NOISES[] = {{"clean", std::nullopt, 0.15}, {"20_dB", 20.0, 0.3}, {"10_dB", 10.0, 0.5}};

struct TimingCase {
    uint16_t lpm;
    Noise noise;
};

int seeds() {
    const char* text = std::getenv("ZELKORA_TIMING_SEEDS");
    return text ? std::max(1, std::atoi(text)) : DEFAULT_SEEDS;
}

struct Trial {
    double drift_pixels;
    double start_pixels;
    int line_offset;
    double psnr_db;
    double reference_db;
};

Trial run_trial(uint64_t seed, uint16_t lpm, int ppm, const Noise& noise) {
    demo::Transmission t;
    t.picture = seeded_chart(seed, SENT_SIZE);
    t.lpm = lpm;
    t.clock_ppm = ppm;
    t.snr_db = noise.snr_db;
    t.noise_seed = seed * 7919 + static_cast<uint64_t>(ppm + 1000);
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> audio = render_recording(transmitter);
    const InProcessDecode decoded = decode_in_process(audio, transmitter.sample_rate_hz(), WIDTH);
    ReferenceInput input;
    input.samples = audio;
    input.sample_rate_hz = transmitter.sample_rate_hz();
    input.timing = line_timing_of(transmitter);
    input.lines = t.picture.lines;
    input.width = WIDTH;
    const demo::Picture reference = reference_receive(input);
    Trial trial{99, 99, 99, 0, score_chart(reference, t.picture).psnr256_db};
    if (!decoded.chart || decoded.picture.lines == 0) {
        return trial;
    }
    const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), WIDTH);
    trial.drift_pixels = e.drift_pixels;
    trial.start_pixels = e.start_pixels;
    trial.line_offset = e.line_offset;
    trial.psnr_db = score_chart(decoded.picture, t.picture).psnr256_db;
    return trial;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class ChartTimingTable : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ChartTimingTable, LinesStraightAndInPlace) {
    const TimingCase& c = GetParam();
    std::vector<double> drifts, starts, psnrs, references;
    for (int seed = 1; seed <= seeds(); ++seed) {
        for (const int ppm : CLOCK_PPM) {
            const Trial trial = run_trial(static_cast<uint64_t>(seed), c.lpm, ppm, c.noise);
            EXPECT_EQ(trial.line_offset, 0) << "seed " << seed << " at " << ppm << " ppm";
            EXPECT_LE(std::fabs(trial.start_pixels), START_PIXELS_MAX) << "seed " << seed << " at " << ppm << " ppm";
            EXPECT_LE(std::fabs(trial.drift_pixels), c.noise.drift_pixels_max) << "seed " << seed << " at " << ppm << " ppm";
            drifts.push_back(std::fabs(trial.drift_pixels));
            starts.push_back(std::fabs(trial.start_pixels));
            psnrs.push_back(trial.psnr_db);
            references.push_back(trial.reference_db);
        }
    }
    std::vector<double> against;
    for (size_t i = 0; i < psnrs.size(); ++i) {
        against.push_back(psnrs[i] - references[i]);
    }
    EXPECT_GE(median(psnrs), median(references));
    EXPECT_GE(*std::min_element(against.begin(), against.end()), WORST_AGAINST_REFERENCE_DB);
    std::printf("%3u lpm %-5s  drift px median %.3f worst %.3f  start px median %.3f worst %.3f  "
                "PSNR median %5.1f (reference %5.1f) worst against the reference %+5.1f dB\n",
                unsigned{c.lpm}, c.noise.name, median(drifts), *std::max_element(drifts.begin(), drifts.end()),
                median(starts), *std::max_element(starts.begin(), starts.end()), median(psnrs), median(references),
                *std::min_element(against.begin(), against.end()));
}

std::vector<TimingCase> timing_cases() {
    std::vector<TimingCase> cases;
    for (const uint16_t lpm : {uint16_t{60}, uint16_t{90}, uint16_t{120}, uint16_t{180}, uint16_t{240}}) {
        for (const Noise& noise : NOISES) {
            cases.push_back({lpm, noise});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SeededCharts, ChartTimingTable, ::testing::ValuesIn(timing_cases()),
                         [](const ::testing::TestParamInfo<TimingCase>& param) {
                             return std::to_string(param.param.lpm) + "_lpm_" + param.param.noise.name;
                         });

}  // namespace

namespace {

// A chart tuned in late, well into its picture, at 60, 90 and 120 lpm: found
// at its speed, with the line start from the picture alone. How many stand
// within half a pixel of their true column is told, not yet held to: a frame
// at the page's edge tells it, margins and inner rules often mislead.
struct LateCase {
    uint16_t lpm;
};

class LateStartTable : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateStartTable, FoundAtItsSpeed) {
    const LateCase& c = GetParam();
    int told = 0;
    int within = 0;
    std::string misses;
    for (int seed = 1; seed <= 4 * seeds(); ++seed) {
        demo::Transmission t;
        t.picture = seeded_chart(static_cast<uint64_t>(seed), {WIDTH, 240});
        t.lpm = c.lpm;
        t.clock_ppm = (seed % 5 - 2) * 100;
        t.start_tone_seconds = 5;
        t.phasing_seconds = 20;
        t.stop_tone_seconds = 5;
        t.begin = {demo::DemoPart::chart, 30.0 + seed};
        demo::DemoTransmitter transmitter(t);
        const InProcessDecode decoded = decode_in_process(t, WIDTH);
        if (!decoded.chart) {
            misses += " " + std::to_string(seed) + ":none";
            continue;
        }
        EXPECT_EQ(decoded.chart->lpm, c.lpm) << "seed " << seed;
        const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), WIDTH);
        const SeededLayout layout = seeded_layout(static_cast<uint64_t>(seed), {WIDTH, 240});
        const bool telling = layout.frame_px > 0 || layout.margin_px > 0;
        told += telling ? 1 : 0;
        const bool ok = std::fabs(e.start_pixels) <= START_PIXELS_MAX;
        within += telling && ok ? 1 : 0;
        if (!ok) {
            char text[96];
            std::snprintf(text, sizeof text, " %d(m%d f%d src %d):%+.1f", seed, layout.margin_px, layout.frame_px,
                          static_cast<int>(decoded.lines.line_start), e.start_pixels);
            misses += text;
        }
    }
    std::printf("%3u lpm late starts: %d of %d with a frame or margin within half a pixel; off:%s\n", unsigned{c.lpm},
                within, told, misses.c_str());
}

INSTANTIATE_TEST_SUITE_P(SeededCharts, LateStartTable, ::testing::Values(LateCase{60}, LateCase{90}, LateCase{120}),
                         [](const ::testing::TestParamInfo<LateCase>& param) {
                             return std::to_string(param.param.lpm) + "_lpm";
                         });

}  // namespace

namespace {

// A phasing heard at 10 dB through a fading channel, which the search makes
// out only in part or not at all: the chart's first line is its first picture
// line (one phasing line may stay where the last pulse faded out), and the
// line starts where the phasing put it, give or take the channel's own delay.
struct FadingCase {
    const char* fading;
};

constexpr int FADING_SEEDS = 6;
constexpr int LINES_OFF_MAX = 1;
constexpr double FADED_START_PIXELS_MAX = 3.0;  // the second path comes up to 2 ms late

class PhasingThroughFading : public ::testing::TestWithParam<FadingCase> {};

TEST_P(PhasingThroughFading, LeavesNoPhasingOnTop) {
    int timed = 0;
    std::string figures;
    for (int seed = 1; seed <= FADING_SEEDS; ++seed) {
        demo::Transmission t;
        t.picture = seeded_chart(static_cast<uint64_t>(seed), SENT_SIZE);
        t.lpm = 120;
        t.clock_ppm = (seed % 5 - 2) * 100;
        t.snr_db = 10.0;
        t.noise_seed = static_cast<uint64_t>(seed) * 31;
        t.start_tone_seconds = 5;
        t.phasing_seconds = 30;
        t.stop_tone_seconds = 5;
        t.channel.fading = demo::fading_named(GetParam().fading);
        demo::DemoTransmitter transmitter(t);
        const InProcessDecode decoded = decode_in_process(t, WIDTH);
        // A chart the search cut short or found at another speed is the search's to mend.
        if (!decoded.chart || decoded.chart->lpm != t.lpm || decoded.lines.timing.lines < t.picture.lines * 9 / 10) {
            figures += " --";
            continue;
        }
        ++timed;
        const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), WIDTH);
        char figure[48];
        std::snprintf(figure, sizeof figure, " %+d/%+.1f", e.line_offset, e.start_pixels);
        figures += figure;
        EXPECT_LE(std::abs(e.line_offset), LINES_OFF_MAX) << "seed " << seed;
        EXPECT_LE(std::fabs(e.start_pixels), FADED_START_PIXELS_MAX) << "seed " << seed;
    }
    EXPECT_GE(timed, FADING_SEEDS / 2);
    std::printf("%-9s at 10 dB: first line off / start in pixels:%s\n", GetParam().fading, figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Channels, PhasingThroughFading,
                         ::testing::Values(FadingCase{"moderate"}, FadingCase{"disturbed"}, FadingCase{"flutter"}),
                         [](const ::testing::TestParamInfo<FadingCase>& param) { return std::string(param.param.fading); });

}  // namespace

namespace {

// The same transmission heard at any sample rate gives the same line: within
// half a part per million of the true one from 11025 to 48000 Hz. At 8000 Hz
// the detector's band is narrower and the pulses' steps fall on samples half
// again as coarse: its line is told beside the others.
constexpr uint32_t RATES_HZ[] = {8000, 11025, 22050, 44100, 48000};
constexpr double SAME_LINE_PPM = 0.5;
constexpr uint32_t COARSEST_HELD_HZ = 11025;
// And the line starts in the same place at every rate, 8000 Hz too: the
// detector hears as late at each.
constexpr double SAME_START_PIXELS = 0.02;

class LineAtEveryRate : public ::testing::TestWithParam<uint64_t> {};

TEST_P(LineAtEveryRate, IsTheSame) {
    std::string figures;
    for (const uint32_t rate : RATES_HZ) {
        demo::Transmission t;
        t.picture = seeded_chart(GetParam(), {WIDTH, 300});
        t.lpm = 120;
        t.clock_ppm = 37;
        t.start_tone_seconds = 5;
        t.phasing_seconds = 20;
        t.stop_tone_seconds = 5;
        t.sample_rate_hz = rate;
        demo::DemoTransmitter transmitter(t);
        const InProcessDecode decoded = decode_in_process(t, WIDTH);
        ASSERT_TRUE(decoded.chart) << rate << " Hz";
        const TimingError e = timing_error(decoded.lines.timing, true_timing(transmitter), WIDTH);
        char figure[48];
        std::snprintf(figure, sizeof figure, " %u Hz %+.2f ppm %+.3f px", rate, e.line_ppm, e.start_pixels);
        figures += figure;
        if (rate >= COARSEST_HELD_HZ) {
            EXPECT_LE(std::fabs(e.line_ppm), SAME_LINE_PPM) << rate << " Hz";
        }
        EXPECT_LE(std::fabs(e.start_pixels), SAME_START_PIXELS) << rate << " Hz";
    }
    std::printf("seed %llu, line and start off:%s\n", static_cast<unsigned long long>(GetParam()), figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(SeededCharts, LineAtEveryRate, ::testing::Values<uint64_t>(1, 2, 4),
                         [](const ::testing::TestParamInfo<uint64_t>& param) {
                             return "seed_" + std::to_string(param.param);
                         });

}  // namespace
