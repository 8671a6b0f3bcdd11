// The transmitter of any chart: what is sent, where a recording begins and
// ends, what follows it, and the noise, as the decoder's tests rely on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "support/block_rendering.hpp"
#include "support/chart_compare.hpp"
#include "support/chart_set.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/transmission_wav.hpp"

namespace demo {
namespace {

// Fields not set here keep their defaults. The tests count on half a second per line, so 40 lines
// make 20 s of chart after 2 s of start tone and 5 s of phasing. The picture is 640 pixels wide, a
// width the tests use to index its grays.
Transmission small_chart(const std::string& name, int lines = 40) {
    Transmission t;
    t.picture = chart_named(name, {640, lines}).picture;
    t.start_tone_seconds = 2;
    t.phasing_seconds = 5;
    t.stop_tone_seconds = 2;
    return t;
}

// Gives the first segment of that part. The part must be present, since the search result is
// dereferenced unchecked, and the reference is good only as long as the storage behind the span.
const DemoSegment& part_of(std::span<const DemoSegment> segments, DemoPart part) {
    return *std::find_if(segments.begin(), segments.end(), [part](const DemoSegment& s) { return s.part == part; });
}

// Mean square of the samples, not a sum, so stretches of different lengths compare. The stretch
// must not be empty, or this divides by zero.
double power_of(std::span<const float> samples) {
    double sum = 0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return sum / static_cast<double>(samples.size());
}

// The signal-to-noise ratio in a 3 kHz band of noise white over the whole band of the rate.
double snr_in_band_db(double signal_power, double noise_power, uint32_t rate_hz) {
    // White noise spreads evenly from 0 to half the rate, so a 3 kHz band holds 3000 / (rate / 2)
    // = 6000 / rate of it. At 48000 Hz that is an eighth, which puts the ratio in the band 9 dB
    // above the ratio over everything.
    return 10 * std::log10(signal_power / (noise_power * 6000.0 / rate_hz));
}

// Whatever the blocks a recording is rendered in, and in whatever order, it is the same.
TEST(Transmission, TheRecordingIsTheSameWhateverTheBlocks) {
    Transmission t = small_chart("random_blocks");
    t.sample_rate_hz = 8000;
    t.clock_ppm = -123.5;
    t.snr_db = 15.0;
    t.begin = {DemoPart::phasing, 1.3};
    t.end = Moment{DemoPart::chart, 30 * 0.5};
    t.before = {{DemoPart::noise, 0.7}};
    t.after = {{DemoPart::zeros, 0.5}, {DemoPart::noise, 1.0, 5.0}};
    expect_the_same_whatever_the_blocks(t);
}

// A late start, a carrier that drops and what follows all land where asked,
// on the station's clock: line 60 starts 60 lines into the chart whatever its clock error.
TEST(Transmission, ARecordingBeginsAndEndsWhereAsked) {
    struct CutCase {
        Moment begin;
        DemoPart first_part;
        // Length of the zeros put before the transmission. A length of 0 must leave no segment at
        // all, which the list of expected parts checks below.
        double seconds_before;
    };
    const CutCase cases[] = {
        {{DemoPart::phasing, 2.0}, DemoPart::phasing, 0.0},
        {{DemoPart::chart, 0.0}, DemoPart::chart, 0.0},
        {{DemoPart::chart, 60 * 0.5}, DemoPart::chart, 3.0},
    };
    for (const double ppm : {0.0, -300.0, 250.5}) {
        for (const CutCase& c : cases) {
            Transmission t = small_chart("text", 120);
            t.clock_ppm = ppm;
            t.begin = c.begin;
            t.end = Moment{DemoPart::chart, 100 * 0.5};
            t.before = {{DemoPart::zeros, c.seconds_before}};
            t.after = {{DemoPart::noise, 1.0}, {DemoPart::zeros, 2.0}};
            DemoTransmitter transmitter(t);
            // An uncut transmission with the default clock; its phasing gives the full length from
            // which the cut one is reckoned.
            const DemoTransmitter whole(small_chart("text", 120));
            // A station clock that runs fast, with ppm above 0, sends each part in less time, so
            // its lengths in samples shrink by this factor.
            const double scale = 1.0 / (1.0 + ppm * 1e-6);
            const uint64_t before = static_cast<uint64_t>(std::llround(c.seconds_before * DEMO_SAMPLE_RATE_HZ));
            const auto recording = transmitter.recording();
            const DemoSegment& first = part_of(recording, c.first_part);
            EXPECT_EQ(first.start_sample, before) << ppm;
            EXPECT_NEAR(transmitter.line_samples(), DEMO_SAMPLE_RATE_HZ * 0.5 * scale, 1e-6) << ppm;
            if (c.first_part == DemoPart::phasing) {
                const DemoSegment& phasing = part_of(whole.segments(), DemoPart::phasing);
                const double length = static_cast<double>(phasing.end_sample - phasing.start_sample) * scale;
                // Of 5 s of phasing, 3 s are left. The 2 s cut off are seconds of the station's
                // clock and so are scaled too. Both ends fall on whole samples, hence the leeway
                // of 1.5.
                EXPECT_NEAR(static_cast<double>(first.end_sample - first.start_sample), length - 2.0 * DEMO_SAMPLE_RATE_HZ * scale, 1.5) << ppm;
            } else {
                const int line = static_cast<int>(std::lround(c.begin.seconds / 0.5));
                // line_start_sample counts from the start of the recording, so the gap before is
                // taken off. What remains is the line's start relative to the first sample sent:
                // zero, or a fraction of a sample earlier.
                const double start = transmitter.line_start_sample(line) - static_cast<double>(before);
                // The recording begins with the first sample at or after the line's start.
                EXPECT_GT(start, -1.0) << ppm << " line " << line;
                EXPECT_LE(start, 1e-6) << ppm << " line " << line;
                const uint8_t gray = t.picture.grays[static_cast<size_t>(line) * 640];
                // One sample in is still the line's first pixel, which lasts 1/640 of half a
                // second. Grays map linearly to frequency: 0 gives BLACK_HZ, 255 gives WHITE_HZ.
                EXPECT_EQ(transmitter.frequency_hz(before + 1), BLACK_HZ + (WHITE_HZ - BLACK_HZ) * gray / 255) << ppm;
            }
            // The carrier drops at the start of line 100: noise follows, then zeros.
            const DemoSegment& chart = part_of(recording, DemoPart::chart);
            EXPECT_EQ(static_cast<double>(chart.end_sample), std::ceil(transmitter.line_start_sample(100) - 1e-6)) << ppm;
            std::vector<DemoPart> parts;
            for (const DemoSegment& segment : recording) {
                parts.push_back(segment.part);
            }
            std::vector<DemoPart> expected = {DemoPart::zeros, DemoPart::phasing, DemoPart::chart, DemoPart::noise,
                                              DemoPart::zeros};
            // The phasing at index 1 must go before the zeros at index 0, or the indexes would
            // shift. A start at the chart's beginning with no gap leaves chart, noise, zeros.
            if (c.first_part != DemoPart::phasing) {
                expected.erase(expected.begin() + 1);
            }
            if (before == 0) {
                expected.erase(expected.begin());
            }
            // Fatal on a mismatch, because the lines below pick the noise and the zeros by their
            // place from the end.
            ASSERT_EQ(parts, expected) << ppm;
            const DemoSegment& noise = recording[recording.size() - 2];
            EXPECT_EQ(noise.part, DemoPart::noise);
            EXPECT_EQ(noise.start_sample, chart.end_sample);
            // Gaps are not sent by the station, so their lengths are exact in samples whatever its
            // clock error.
            EXPECT_EQ(noise.end_sample - noise.start_sample, DEMO_SAMPLE_RATE_HZ);
            EXPECT_EQ(recording.back().end_sample - recording.back().start_sample, 2u * DEMO_SAMPLE_RATE_HZ);
            EXPECT_EQ(transmitter.recording_samples(), recording.back().end_sample);
            const std::vector<float> tail = render_range(transmitter, recording.back().start_sample, 2 * DEMO_SAMPLE_RATE_HZ);
            EXPECT_EQ(tail, std::vector<float>(tail.size(), 0.0f));
            EXPECT_GT(power_of(render_range(transmitter, noise.start_sample, DEMO_SAMPLE_RATE_HZ)), 0.0);
        }
    }
}

// Every pixel is sent where the station's clock puts it: line n at n lines of
// (60 / lpm) / (1 + ppm / 1e6) s after the first, reckoned here on its own.
TEST(Transmission, PixelsKeepTheStationsClock) {
    for (const double ppm : {-300.0, -0.5, 0.0, 300.0, 10000.0}) {
        Transmission t = small_chart("random_blocks", 120);
        t.clock_ppm = ppm;
        DemoTransmitter transmitter(t);
        // An error of 300 ppm adds up to 18 ms over the 60 s of 120 lines, some 23 pixels, so a
        // transmitter that ignored the clock would send wrong grays well before the end.
        const double line = DEMO_SAMPLE_RATE_HZ * 0.5 / (1.0 + ppm * 1e-6);
        const double first = static_cast<double>(part_of(transmitter.recording(), DemoPart::chart).start_sample);
        int wrong = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 640; ++x) {
                // The middle of a pixel stays clear of its edges, so rounding to whole samples,
                // here and in the segment's start, cannot land in a neighbour.
                const auto middle = static_cast<uint64_t>(first + y * line + (x + 0.5) * line / 640);
                const uint8_t gray = t.picture.grays[static_cast<size_t>(y) * 640 + x];
                // Mismatches are counted, so that a drifting clock gives one failure instead of up
                // to 76800.
                wrong += transmitter.frequency_hz(middle) != BLACK_HZ + (WHITE_HZ - BLACK_HZ) * gray / 255 ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << ppm;
    }
}

// The noise has the power asked for at any sample rate, in the transmission
// and in a stretch of noise alone, and is the same on every run of a seed.
TEST(Transmission, NoiseHasThePowerAskedForAtAnySampleRate) {
    for (const uint32_t rate : {7000u, 11025u, 48000u}) {
        Transmission t = small_chart("clouds");
        t.sample_rate_hz = rate;
        t.snr_db = 12.0;
        // The first gap names no ratio and takes the transmission's 12 dB; the second asks for 0
        // dB, which must count as a ratio given and not as none.
        t.after = {{DemoPart::noise, 4.0}, {DemoPart::noise, 4.0, 0.0}};
        Transmission clean = t;
        // The same transmission without noise. Taking its samples from the noisy ones leaves the
        // noise alone, which works only if the noise is added without altering the tone.
        clean.snr_db.reset();
        DemoTransmitter noisy(t);
        DemoTransmitter again(t);
        DemoTransmitter signal(clean);
        const DemoSegment& chart = part_of(noisy.recording(), DemoPart::chart);
        const std::vector<float> sent = render_range(signal, chart.start_sample, chart.end_sample - chart.start_sample);
        std::vector<float> heard = render_range(noisy, chart.start_sample, sent.size());
        EXPECT_EQ(render_range(again, chart.start_sample, sent.size()), heard);
        for (size_t i = 0; i < heard.size(); ++i) {
            heard[i] -= sent[i];
        }
        const double signal_power = power_of(sent);
        EXPECT_NEAR(snr_in_band_db(signal_power, power_of(heard), rate), 12.0, 0.2) << rate;
        const auto gaps = noisy.recording().last(2);
        // Noise in a gap is still measured against the chart's signal power, since a gap holds no
        // signal of its own.
        for (const auto& [gap, snr_db] : {std::pair{gaps[0], 12.0}, std::pair{gaps[1], 0.0}}) {
            const std::vector<float> noise = render_range(noisy, gap.start_sample, gap.end_sample - gap.start_sample);
            EXPECT_NEAR(snr_in_band_db(signal_power, power_of(noise), rate), snr_db, 0.2) << rate;
        }
        // Nothing but the seed changes, so differing samples must come from the noise.
        t.noise_seed += 1;
        DemoTransmitter other_seed(t);
        EXPECT_NE(render_range(other_seed, chart.start_sample, 1000), render_range(noisy, chart.start_sample, 1000));
    }
}

// Nothing sent at all: a recording of noise alone, as a receiver hears an empty channel.
TEST(Transmission, ARecordingOfNoiseAlone) {
    Transmission t = small_chart("text");
    // Ending at the very start of the first part sends nothing, so just the two gaps remain: 1 s
    // of zeros and 60 s of noise.
    t.end = Moment{DemoPart::start_tone, 0.0};
    t.before = {{DemoPart::zeros, 1.0}};
    t.after = {{DemoPart::noise, 60.0, 0.0}};
    DemoTransmitter transmitter(t);
    ASSERT_EQ(transmitter.recording().size(), 2u);
    EXPECT_EQ(transmitter.recording()[1].part, DemoPart::noise);
    EXPECT_EQ(transmitter.recording_samples(), 61u * DEMO_SAMPLE_RATE_HZ);
    // No tone is being sent 30 s in, and the frequency reported for that is 0.
    EXPECT_EQ(transmitter.frequency_hz(30 * DEMO_SAMPLE_RATE_HZ), 0.0);
    const std::vector<float> noise = render_range(transmitter, DEMO_SAMPLE_RATE_HZ, 10 * DEMO_SAMPLE_RATE_HZ);
    // There is no chart to measure here. 0.125 is the mean square of a sine of amplitude 0.5, the
    // signal level that the 0 dB refers to.
    EXPECT_NEAR(snr_in_band_db(0.125, power_of(noise), DEMO_SAMPLE_RATE_HZ), 0.0, 0.1);
}

// The index of cooperation 288 opens with 675 Hz; black and white are the station's own.
TEST(Transmission, TheStartToneAndTheGraysAreTheStations) {
    Transmission t;
    t.picture = {4, 1, {0, 85, 170, 255}};
    // The picture has one row, and three lines are asked for: each line repeats that row, as the
    // loop at the end checks.
    t.lines = 3;
    t.lpm = 60;
    t.ioc = IOC_288;
    t.start_tone_seconds = 1;
    t.phasing_seconds = 0;
    t.stop_tone_seconds = 0;
    t.black_hz = 1000;
    t.white_hz = 1900;
    const DemoTransmitter transmitter(t);
    ASSERT_EQ(transmission_fault(t), "");
    const DemoSegment& tone = part_of(transmitter.recording(), DemoPart::start_tone);
    // A tone of 675 Hz switches between black and white twice a cycle. One second holds 1350 half
    // cycles and so 1349 changes within it; the loop starts one sample in to leave out the step
    // into the tone.
    unsigned switches = 0;
    for (uint64_t k = tone.start_sample + 1; k < tone.end_sample; ++k) {
        switches += transmitter.frequency_hz(k) != transmitter.frequency_hz(k - 1);
    }
    EXPECT_EQ(switches, 2 * START_TONE_288_HZ - 1);
    const DemoSegment& chart = part_of(transmitter.recording(), DemoPart::chart);
    EXPECT_EQ(chart.end_sample - chart.start_sample, 3u * DEMO_SAMPLE_RATE_HZ);
    // Phasing and stop tone of length 0 leave no segments, so just the start tone and the chart
    // are there.
    EXPECT_EQ(transmitter.recording().size(), 2u);
    const double pixel_samples = DEMO_SAMPLE_RATE_HZ / 4.0;
    for (int line = 0; line < 3; ++line) {
        for (int x = 0; x < 4; ++x) {
            const auto middle = static_cast<uint64_t>(transmitter.line_start_sample(line) + (x + 0.5) * pixel_samples);
            // At 60 lines a minute a line lasts 1 s, a quarter of it for each pixel. Grays 0, 85,
            // 170 and 255 are thirds of the range: 1000, 1300, 1600 and 1900 Hz.
            EXPECT_EQ(transmitter.frequency_hz(middle), 1000.0 + 900.0 * x / 3) << line << "," << x;
        }
    }
}

// Each case spoils one thing in a transmission first shown to be faultless, so the fault named can
// come from nothing else. The expected text is a fragment of the message, leaving its wording
// free.
TEST(Transmission, AFaultIsNamed) {
    const Transmission good = small_chart("few_dots");
    EXPECT_EQ(transmission_fault(good), "");
    struct FaultCase {
        void (*spoil)(Transmission&);
        const char* says;
    };
    const FaultCase cases[] = {
        {[](Transmission& t) { t.picture.grays.pop_back(); }, "picture"},
        {[](Transmission& t) { t.lpm = 100; }, "speed"},
        {[](Transmission& t) { t.ioc = 352; }, "index of cooperation"},
        {[](Transmission& t) { t.sample_rate_hz = 6000; }, "7000 Hz"},
        {[](Transmission& t) { t.clock_ppm = 20000; }, "clock error"},
        {[](Transmission& t) { t.phasing_seconds = -1; }, "length"},
        {[](Transmission& t) { t.after = {{DemoPart::chart, 1.0}}; }, "gap"},
        {[](Transmission& t) { t.begin = {DemoPart::noise, 1.0}; }, "moment"},
        {[](Transmission& t) { t.end = Moment{DemoPart::chart, std::nan("")}; }, "moment"},
        {[](Transmission& t) { t.white_hz = 6000; }, "half the sample rate"},
    };
    for (const FaultCase& c : cases) {
        Transmission t = good;
        c.spoil(t);
        EXPECT_NE(transmission_fault(t).find(c.says), std::string::npos) << c.says;
        DemoTransmitter transmitter(t);  // sent as near as can be, never a crash
        EXPECT_GT(render_recording(transmitter).size(), 0u) << c.says;
    }
}

// Through the whole program: a chart of the set, sent at another index and at
// a clock error, comes out as that chart. The figures are no quality target,
// only what shows that the right chart was sent.
TEST(Transmission, AChartSentIsDecodedAsThatChart) {
    TempDrive drive;
    Transmission t = small_chart("line_art", 200);
    t.ioc = IOC_288;
    t.clock_ppm = 40;
    t.snr_db = 25.0;
    // Half of the 2 s start tone is cut off. The command line gives speed and width but no index,
    // so the IOC 288 looked for in the program's messages has to come from the recording.
    t.begin = {DemoPart::start_tone, 1.0};
    t.after = {{DemoPart::noise, 3.0}};
    DemoTransmitter transmitter(t);
    const std::string wav = (drive.dir() / "line_art.wav").string();
    const std::string png = (drive.dir() / "line_art.png").string();
    write_transmission_wav(wav, transmitter);
    const RunResult run = run_program({"decode", wav, "--lpm", "120", "--width", "640", "-o", png, "--drive", drive.dir().string()}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("IOC 288"), std::string::npos) << run.err;
    const Picture decoded = read_chart_png(png);
    // Two lines either way allow for where the decoder finds the chart's start and end in the
    // noise.
    EXPECT_NEAR(decoded.lines, 200, 2) << run.err;
    const ChartScore score = score_chart(decoded, t.picture, 320, 2);
    EXPECT_TRUE(score.compared);
    EXPECT_GE(score.psnr16_db, 12.0) << run.err;
    // An empty white sheet of the decoded size. A chart with much white could score fairly well
    // against it, so the decoded one must beat it by 3 dB, about half the squared error.
    const Picture blank{640, decoded.lines, std::vector<uint8_t>(decoded.grays.size(), 255)};
    EXPECT_GT(score.psnr16_db, score_chart(blank, t.picture, 0, 0).psnr16_db + 3.0);
}

}  // namespace
}  // namespace demo
