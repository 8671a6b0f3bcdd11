#include "platform/signal/demo_transmitter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "platform/signal/zero_crossing.hpp"

using namespace demo;

namespace {

constexpr uint32_t RATE = DEMO_SAMPLE_RATE_HZ;
constexpr double BLACK_PERIOD = PIT_CLOCK / BLACK_HZ;
constexpr double WHITE_PERIOD = PIT_CLOCK / WHITE_HZ;

uint64_t samples_of_seconds(double seconds) { return static_cast<uint64_t>(seconds * RATE); }

std::vector<float> render(DemoTransmitter& transmitter, uint64_t first, uint64_t count) {
    std::vector<float> samples(count);
    transmitter.render(first, samples);
    return samples;
}

// Edge instants of a stretch of the broadcast, on the broadcast's own clock.
std::vector<Ticks> broadcast_edges(DemoTransmitter& transmitter, uint64_t first, uint64_t count) {
    DetectorState detector = make_detector(RATE, first);
    std::vector<Ticks> edges;
    find_edges(detector, render(transmitter, first, count), edges);
    return edges;
}

const DemoSegment& segment_of(const DemoTransmitter& transmitter, DemoPart part) {
    const auto segments = transmitter.segments();
    return *std::find_if(segments.begin(), segments.end(), [part](const DemoSegment& s) { return s.part == part; });
}

TEST(DemoTransmitter, ScheduleOfEachSpeed) {
    struct ScheduleCase {
        uint16_t lpm;
        double chart_seconds;
    };
    constexpr ScheduleCase cases[] = {{60, 960}, {120, 480}, {240, 240}};
    for (const ScheduleCase& c : cases) {
        const DemoTransmitter transmitter(c.lpm, std::nullopt);
        const double expected[] = {5, 30, c.chart_seconds, 5, 10};
        const DemoPart order[] = {DemoPart::start_tone, DemoPart::phasing, DemoPart::chart, DemoPart::stop_tone,
                                  DemoPart::black};
        const auto segments = transmitter.segments();
        ASSERT_EQ(segments.size(), 5u);
        uint64_t start = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].part, order[i]) << c.lpm;
            EXPECT_EQ(segments[i].start_sample, start) << c.lpm;
            EXPECT_EQ(segments[i].end_sample - segments[i].start_sample, samples_of_seconds(expected[i])) << c.lpm;
            start = segments[i].end_sample;
        }
        EXPECT_EQ(transmitter.transmission_samples(), start);
    }
}

TEST(DemoTransmitter, TheSignalEndsWithTheTransmissionOnTheAir) {
    const DemoTransmitter transmitter(120, std::nullopt);
    const uint64_t length = transmitter.transmission_samples();
    EXPECT_EQ(transmitter.transmission_end_after(0), transmitter.tick_of(length));
    EXPECT_EQ(transmitter.transmission_end_after(transmitter.tick_of(length / 2)), transmitter.tick_of(length));
    EXPECT_EQ(transmitter.transmission_end_after(transmitter.tick_of(length) + 1), transmitter.tick_of(2 * length));
}

// The start tone alternates black and white 300 times a second, the stop tone 450.
TEST(DemoTransmitter, StartAndStopTonesAlternateAtTheirRates) {
    const DemoTransmitter transmitter(120, std::nullopt);
    for (const auto& [part, rate_hz] : {std::pair{DemoPart::start_tone, START_TONE_HZ},
                                        std::pair{DemoPart::stop_tone, STOP_TONE_HZ}}) {
        const DemoSegment& tone = segment_of(transmitter, part);
        EXPECT_EQ(transmitter.frequency_hz(tone.start_sample), BLACK_HZ);
        unsigned switches = 0;
        for (uint64_t k = tone.start_sample + 1; k < tone.end_sample; ++k) {
            const double frequency = transmitter.frequency_hz(k);
            EXPECT_TRUE(frequency == BLACK_HZ || frequency == WHITE_HZ);
            switches += frequency != transmitter.frequency_hz(k - 1);
        }
        EXPECT_EQ(switches, 2 * rate_hz * 5 - 1);
    }
}

// The receiver's view of the phasing lines: the white pulse of each line is
// found from the detector's periods, and the pulses keep exactly one line
// period apart over the whole phasing time, the last ending where the chart starts.
TEST(DemoTransmitter, PhasingLinesLastExactlySixtyOverLpmSeconds) {
    for (const uint16_t lpm : {uint16_t{60}, uint16_t{120}, uint16_t{240}}) {
        DemoTransmitter transmitter(lpm, std::nullopt);
        const DemoSegment& phasing = segment_of(transmitter, DemoPart::phasing);
        const double line_ticks = 60.0 / lpm * PIT_CLOCK;
        const Ticks phasing_start = transmitter.tick_of(phasing.start_sample);
        const std::vector<Ticks> edges = broadcast_edges(transmitter, phasing.start_sample,
                                                         phasing.end_sample - phasing.start_sample);
        std::vector<Ticks> pulse_starts;
        std::vector<Ticks> pulse_lengths;
        int black_run = 0;
        for (size_t i = 2; i < edges.size(); ++i) {
            const bool white = static_cast<double>(edges[i] - edges[i - 2]) < (BLACK_PERIOD + WHITE_PERIOD) / 2;
            if (white && black_run >= 10) {
                pulse_starts.push_back(edges[i]);
            } else if (!white && black_run == 0 && pulse_starts.size() > pulse_lengths.size()) {
                pulse_lengths.push_back(edges[i] - pulse_starts.back());
            }
            black_run = white ? 0 : black_run + 1;
        }
        // The phasing opens with the black of a line; then every line shows its
        // pulse, ending a whole number of lines into the phasing.
        ASSERT_EQ(pulse_starts.size(), lpm / 2u) << lpm;
        Ticks earliest = ~Ticks{0};
        Ticks latest = 0;
        for (size_t line = 1; line <= pulse_starts.size(); ++line) {
            const double pulse_start = (static_cast<double>(line) - PHASING_PULSE_OF_LINE) * line_ticks;
            const auto nominal = phasing_start + static_cast<Ticks>(std::llround(pulse_start));
            const Ticks lag = pulse_starts[line - 1] - nominal;
            earliest = std::min(earliest, lag);
            latest = std::max(latest, lag);
        }
        // The detector places each pulse start within a period or so, late by
        // its own delay: no drift from line to line, and no line's pulse misplaced.
        EXPECT_LT(latest - earliest, static_cast<Ticks>(BLACK_PERIOD)) << lpm;
        EXPECT_LT(latest, static_cast<Ticks>(2 * BLACK_PERIOD)) << lpm;
        for (const Ticks length : pulse_lengths) {
            EXPECT_NEAR(static_cast<double>(length), PHASING_PULSE_OF_LINE * line_ticks, 2 * BLACK_PERIOD) << lpm;
        }
    }
}

// A station clock off by some parts per million sends every part that much
// quicker or slower; the pattern within each part is the same.
TEST(DemoTransmitter, AClockOffsetScalesEveryPart) {
    const DemoTransmitter nominal(120, std::nullopt);
    const double first_chart_pixel_hz = gray_frequency_hz(draw_test_chart(120)[0]);
    for (const int32_t ppm : {-10000, -150, 30, 150, 10000}) {
        DemoTransmitter offset(120, std::nullopt, ppm);
        const double scale = 1.0 / (1.0 + ppm * 1e-6);
        for (size_t i = 0; i < offset.segments().size(); ++i) {
            const DemoSegment& sent = offset.segments()[i];
            const DemoSegment& plain = nominal.segments()[i];
            const auto plain_length = static_cast<double>(plain.end_sample - plain.start_sample);
            EXPECT_NEAR(static_cast<double>(sent.end_sample - sent.start_sample), plain_length * scale, 1.0) << ppm;
        }
        // The tenth phasing pulse ends 10 scaled lines into the phasing, and the
        // last one where the chart starts.
        const DemoSegment& phasing = segment_of(offset, DemoPart::phasing);
        const DemoSegment& chart = segment_of(offset, DemoPart::chart);
        const double line_samples = 0.5 * RATE * scale;
        const auto pulse_width = static_cast<uint64_t>(PHASING_PULSE_OF_LINE * line_samples);
        struct PulseEnd {
            uint64_t sample;
            double then_hz;
        };
        for (const PulseEnd& end : {PulseEnd{phasing.start_sample + static_cast<uint64_t>(std::ceil(10 * line_samples)), BLACK_HZ},
                                    PulseEnd{chart.start_sample, first_chart_pixel_hz}}) {
            EXPECT_EQ(offset.frequency_hz(end.sample), end.then_hz) << ppm;
            EXPECT_EQ(offset.frequency_hz(end.sample - 1), WHITE_HZ) << ppm;
            EXPECT_EQ(offset.frequency_hz(end.sample - pulse_width + 1), WHITE_HZ) << ppm;
            EXPECT_EQ(offset.frequency_hz(end.sample - pulse_width - 2), BLACK_HZ) << ppm;
        }
        // Every sample of the chart falls in a cell of the chart, to the last one.
        EXPECT_NO_THROW(render(offset, chart.end_sample - 100, 200)) << ppm;
    }
}

// Along a line of the gray wedge every step is sent at its own frequency.
TEST(DemoTransmitter, ChartLinesCarryTheirGrayLevels) {
    constexpr uint16_t lpm = 120;
    constexpr int line = 175;
    constexpr int margin_pixels = 8;  // clear of the filter's delay and the step edges
    DemoTransmitter transmitter(lpm, std::nullopt);
    const std::vector<uint8_t> chart = draw_test_chart(lpm);
    const DemoSegment& part = segment_of(transmitter, DemoPart::chart);
    const double line_seconds = 60.0 / lpm;
    const double line_start_s = static_cast<double>(part.start_sample) / RATE + line * line_seconds;
    const uint64_t first = samples_of_seconds(line_start_s - 0.1);
    const std::vector<Ticks> edges = broadcast_edges(transmitter, first, samples_of_seconds(line_seconds + 0.2));
    const auto tick_of_pixel = [&](int x) {
        return static_cast<Ticks>((line_start_s + x * line_seconds / CHART_WIDTH) * PIT_CLOCK);
    };
    const uint8_t* row = &chart[static_cast<size_t>(line) * CHART_WIDTH];
    std::set<uint8_t> grays_checked;
    for (int x = 0; x < CHART_WIDTH;) {
        int end = x;
        while (end < CHART_WIDTH && row[end] == row[x]) {
            ++end;
        }
        if (end - x >= 3 * margin_pixels) {
            const Ticks from = tick_of_pixel(x + margin_pixels);
            const Ticks until = tick_of_pixel(end - margin_pixels);
            const auto first_edge = std::lower_bound(edges.begin(), edges.end(), from);
            const auto last_edge = std::upper_bound(edges.begin(), edges.end(), until) - 1;
            ASSERT_GT(last_edge - first_edge, 4);
            const double period = static_cast<double>(*last_edge - *first_edge) / static_cast<double>(last_edge - first_edge) * 2;
            EXPECT_NEAR(PIT_CLOCK / period, gray_frequency_hz(row[x]), 10.0) << "pixels " << x << ".." << end;
            grays_checked.insert(row[x]);
        }
        x = end;
    }
    EXPECT_GE(grays_checked.size(), 16u);
}

// Each cell's frequency starts at its exact instant, between samples as a
// rule: every sample's phase is the exact integral of the cells' frequencies
// up to it, cells shorter than a sample and a clock error too.
TEST(DemoTransmitter, EachSampleHasThePhaseOfTheExactIntegral) {
    constexpr int WIDTH = 3001;  // two thirds of a sample a pixel at 240 lpm and 8000 Hz
    constexpr int LINES = 2;
    constexpr uint32_t LOW_RATE = 8000;
    constexpr uint16_t LPM = 240;
    constexpr int CLOCK_PPB = 137000;
    Transmission t;
    t.picture = {WIDTH, LINES, std::vector<uint8_t>(size_t{WIDTH} * LINES)};
    uint64_t state = 7;
    for (uint8_t& gray : t.picture.grays) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        gray = static_cast<uint8_t>(state >> 56);
    }
    t.lpm = LPM;
    t.sample_rate_hz = LOW_RATE;
    t.clock_ppm = CLOCK_PPB / 1000.0;
    t.start_tone_seconds = 0;
    t.phasing_seconds = 0;
    t.stop_tone_seconds = 0;
    DemoTransmitter transmitter(t);
    const uint64_t count = segment_of(transmitter, DemoPart::chart).end_sample;
    const std::vector<float> samples = render(transmitter, 0, count);

    const long double cell_samples = 60.0L * LOW_RATE / (static_cast<long double>(LPM) * WIDTH) * 1e9L / (1e9L + CLOCK_PPB);
    const auto cycles_per_sample = [&](size_t cell) {
        return (BLACK_HZ + (WHITE_HZ - BLACK_HZ) * t.picture.grays[cell] / 255) / static_cast<long double>(LOW_RATE);
    };
    long double cell_start_cycles = 0;
    size_t cell = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const auto at = static_cast<long double>(k);
        while (cell + 1 < t.picture.grays.size() && static_cast<long double>(cell + 1) * cell_samples <= at) {
            cell_start_cycles += cell_samples * cycles_per_sample(cell);
            ++cell;
        }
        const long double cycles = cell_start_cycles + (at - static_cast<long double>(cell) * cell_samples) * cycles_per_sample(cell);
        const double expected = 0.5 * std::sin(2 * std::numbers::pi * static_cast<double>(cycles - std::floor(cycles)));
        ASSERT_NEAR(samples[k], expected, 1e-5) << "sample " << k << ", cell " << cell;
    }
}

// Any stretch rendered on its own equals the same stretch within a longer
// rendering, across the boundary of two transmissions too, and the phase runs
// on without a jump from one transmission into the next.
TEST(DemoTransmitter, RenderingIsAPureFunctionOfTheSampleNumber) {
    DemoTransmitter whole(240, std::nullopt);
    const uint64_t boundary = whole.transmission_samples();
    const uint64_t first = boundary - samples_of_seconds(1.5);
    const std::vector<float> reference = render(whole, first, samples_of_seconds(3.0));

    DemoTransmitter pieces(240, std::nullopt);
    std::vector<float> joined;
    uint64_t at = first;
    for (size_t piece = 1; joined.size() < reference.size(); piece = piece * 5 + 3) {
        const uint64_t count = std::min<uint64_t>(piece % 3001, reference.size() - joined.size());
        const std::vector<float> part = render(pieces, at, count);
        joined.insert(joined.end(), part.begin(), part.end());
        at += count;
    }
    EXPECT_EQ(joined, reference);

    DemoTransmitter late(240, std::nullopt);
    const std::vector<float> tail = render(late, boundary + 100, 5000);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + static_cast<std::ptrdiff_t>(boundary + 100 - first)));

    // Black runs on from the pause into the start tone: a sinusoid of constant
    // frequency, x[n+1] = 2 cos(w) x[n] - x[n-1], through the boundary.
    const double twice_cos = 2 * std::cos(2 * std::numbers::pi * BLACK_HZ / RATE);
    for (uint64_t k = boundary - 10; k < boundary + 10; ++k) {
        const size_t i = static_cast<size_t>(k - first);
        const double predicted = twice_cos * reference[i] - reference[i - 1];
        EXPECT_NEAR(reference[i + 1], predicted, 1e-4) << "sample " << k + 1;
    }
}

TEST(DemoTransmitter, NoiseHasThePowerOfTheRequestedSignalToNoiseRatio) {
    constexpr double snr_db = 20.0;
    DemoTransmitter clean(120, std::nullopt);
    DemoTransmitter noisy(120, snr_db);
    DemoTransmitter noisy_again(120, snr_db);
    const uint64_t first = samples_of_seconds(100.0);
    const uint64_t count = samples_of_seconds(2.0);
    const std::vector<float> signal = render(clean, first, count);
    const std::vector<float> received = render(noisy, first, count);
    EXPECT_EQ(render(noisy_again, first, count), received);
    double signal_power = 0.0;
    double noise_power = 0.0;
    double noise_mean = 0.0;
    for (size_t i = 0; i < count; ++i) {
        signal_power += signal[i] * signal[i];
        const double noise = received[i] - signal[i];
        noise_power += noise * noise;
        noise_mean += noise;
    }
    signal_power /= static_cast<double>(count);
    noise_power /= static_cast<double>(count);
    noise_mean /= static_cast<double>(count);
    // White noise over 0 .. rate / 2: the 3 kHz band holds 6000 / rate of it.
    const double in_band = noise_power * 6000.0 / RATE;
    EXPECT_NEAR(10 * std::log10(signal_power / in_band), snr_db, 0.2);
    EXPECT_NEAR(noise_mean, 0.0, 0.01 * std::sqrt(noise_power));
}

TEST(DemoTransmitter, TestChartHasLetteringAndAFullWedge) {
    const std::vector<uint8_t> chart = draw_test_chart(120);
    ASSERT_EQ(chart.size(), static_cast<size_t>(CHART_WIDTH) * CHART_LINES);
    const auto row = [&](int y) {
        return std::vector<uint8_t>(chart.begin() + y * CHART_WIDTH, chart.begin() + (y + 1) * CHART_WIDTH);
    };
    const std::vector<uint8_t> wedge = row(175);
    EXPECT_GE(std::set<uint8_t>(wedge.begin(), wedge.end()).size(), 16u);
    int black_in_title = 0;
    for (int y = 30; y < 62; ++y) {
        const std::vector<uint8_t> line = row(y);
        black_in_title += static_cast<int>(std::count(line.begin() + 8, line.end() - 8, CHART_BLACK));
    }
    EXPECT_GT(black_in_title, 2000);
}

}  // namespace
