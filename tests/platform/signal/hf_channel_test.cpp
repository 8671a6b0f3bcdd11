// The shortwave channel: fades as deep and as quick as the model asks, the
// second path as late, a carrier, a mistuning and static where they are put,
// and a recording through it the same whatever the blocks it is rendered in.
#include "platform/signal/hf_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/signal_source.hpp"
#include "support/block_rendering.hpp"
#include "support/case_names.hpp"
#include "support/transmission_wav.hpp"

namespace demo {
namespace {

constexpr uint32_t RATE_HZ = 8000;  // the delays of the presets fall on whole samples
constexpr double AMPLITUDE = 0.5;   // the transmitter's
constexpr double RAYLEIGH_BELOW_10_DB = 0.0952;  // 1 - exp(-0.1)
constexpr uint64_t SEED = 0x5EED0F5A1E5ull;

Picture random_picture(int width, int lines, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gray(0, 255);
    Picture picture{width, lines, {}};
    for (int i = 0; i < width * lines; ++i) {
        picture.grays.push_back(static_cast<uint8_t>(gray(random)));
    }
    return picture;
}

Transmission short_transmission() {
    Transmission t;
    t.picture = random_picture(320, 8, 7);
    t.start_tone_seconds = 1;
    t.phasing_seconds = 1;
    t.stop_tone_seconds = 1;
    t.sample_rate_hz = RATE_HZ;
    return t;
}

// The amplitude of the tone at frequency_hz in samples.
double tone_amplitude(std::span<const float> samples, double frequency_hz) {
    std::complex<double> sum;
    for (size_t k = 0; k < samples.size(); ++k) {
        sum += static_cast<double>(samples[k]) * std::polar(1.0, -2 * std::numbers::pi * frequency_hz * static_cast<double>(k) / RATE_HZ);
    }
    return 2 * std::abs(sum) / static_cast<double>(samples.size());
}

double db_of(double ratio) { return 10 * std::log10(ratio); }

// Normal equations of four unknowns, the right side last: the power of the
// samples that the best fit leaves unexplained.
using NormalEquations = std::array<std::array<double, 5>, 4>;
double left_over_of(const NormalEquations& normal, double power) {
    NormalEquations solved = normal;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t row = 0; row < 4; ++row) {
            if (row != i) {
                const double factor = solved[row][i] / solved[i][i];
                for (size_t j = 0; j < 5; ++j) {
                    solved[row][j] -= factor * solved[i][j];
                }
            }
        }
    }
    double explained = 0.0;
    for (size_t i = 0; i < 4; ++i) {
        explained += normal[i][4] * solved[i][4] / solved[i][i];
    }
    return power - explained;
}

struct FadingCase {
    const char* name;
    Fading fading;
};

void PrintTo(const FadingCase& c, std::ostream* out) { *out << c.name; }

class FadingModel : public ::testing::TestWithParam<FadingCase> {};

// Over many fades each path is below a tenth of its mean power as often as a
// Rayleigh-fading path is, and its Doppler spectrum has the spread asked for:
// a Gaussian spectrum's autocorrelation is exp(-2 pi^2 sigma^2 tau^2), sigma half the spread.
TEST_P(FadingModel, EachPathFadesAsRayleighWithTheSpreadAskedFor) {
    const Fading fading = GetParam().fading;
    const double step_seconds = 0.05 / fading.spread_hz;
    constexpr size_t STEPS = 100000;
    constexpr size_t LAG_STEPS = 4;  // tau = 0.2 / spread
    for (unsigned path_number = 0; path_number < 2; ++path_number) {
        const FadingPath path = fading_path(fading.spread_hz, SEED, path_number);
        std::vector<std::complex<double>> taps(STEPS);
        for (size_t n = 0; n < STEPS; ++n) {
            taps[n] = tap_at(path, static_cast<double>(n) * step_seconds);
        }
        double power = 0.0;
        for (const auto& tap : taps) {
            power += std::norm(tap) / STEPS;
        }
        const auto below = std::count_if(taps.begin(), taps.end(), [&](const auto& tap) { return std::norm(tap) < 0.1 * power; });
        const double below_fraction = static_cast<double>(below) / STEPS;
        std::complex<double> correlation;
        for (size_t n = 0; n + LAG_STEPS < STEPS; ++n) {
            correlation += taps[n + LAG_STEPS] * std::conj(taps[n]) / (power * (STEPS - LAG_STEPS));
        }
        const double lag_seconds = LAG_STEPS * step_seconds;
        const double spread_hz = 2 * std::sqrt(-2 * std::log(std::abs(correlation))) / (2 * std::numbers::pi * lag_seconds);
        EXPECT_NEAR(power, 1.0, 0.05) << "path " << path_number;
        EXPECT_NEAR(below_fraction, RAYLEIGH_BELOW_10_DB, 0.02) << "path " << path_number;
        EXPECT_NEAR(spread_hz / fading.spread_hz, 1.0, 0.05) << "path " << path_number;
        RecordProperty("below_10_db_path_" + std::to_string(path_number), std::to_string(below_fraction));
        RecordProperty("spread_hz_path_" + std::to_string(path_number), std::to_string(spread_hz));
    }
    const FadingPath first = fading_path(fading.spread_hz, SEED, 0);
    const FadingPath second = fading_path(fading.spread_hz, SEED, 1);
    EXPECT_NE(first.doppler_hz, second.doppler_hz) << "the paths fade independently";
}

// The received signal is, window by window, a sum of the sent signal now and
// delay samples ago, each times a tap: a least-squares fit of that sum leaves
// the least of the received signal over at the second path's true delay.
TEST_P(FadingModel, TheSecondPathComesAsLateAsAsked) {
    const Fading fading = GetParam().fading;
    Transmission t = short_transmission();
    t.channel.fading = fading;
    DemoTransmitter transmitter(t);
    const std::vector<float> received = render_recording(transmitter);
    std::vector<double> phase(received.size());
    transmitter.recording_phases(0, phase);
    const DemoSegment chart = transmitter.segments()[static_cast<size_t>(DemoPart::chart)];
    constexpr size_t WINDOW = 64;  // short against the fades of flutter
    constexpr size_t LONGEST_DELAY = 40;
    const auto left_over = [&](size_t delay) {
        double residual = 0.0;
        double total = 0.0;
        for (size_t start = chart.start_sample; start + WINDOW <= chart.end_sample; start += WINDOW) {
            NormalEquations normal{};
            double window_power = 0.0;
            for (size_t k = start; k < start + WINDOW; ++k) {
                const double two_pi = 2 * std::numbers::pi;
                const std::array<double, 4> basis{std::sin(two_pi * phase[k]), std::cos(two_pi * phase[k]),
                                                  std::sin(two_pi * phase[k - delay]), std::cos(two_pi * phase[k - delay])};
                for (size_t i = 0; i < 4; ++i) {
                    for (size_t j = 0; j < 4; ++j) {
                        normal[i][j] += basis[i] * basis[j];
                    }
                    normal[i][4] += basis[i] * received[k];
                }
                window_power += static_cast<double>(received[k]) * received[k];
            }
            total += window_power;
            residual += left_over_of(normal, window_power);
        }
        return residual / total;
    };
    size_t best = 1;
    std::vector<double> left(LONGEST_DELAY + 1, 1.0);
    for (size_t delay = 1; delay <= LONGEST_DELAY; ++delay) {
        left[delay] = left_over(delay);
        if (left[delay] < left[best]) {
            best = delay;
        }
    }
    const double measured_ms = 1000.0 * static_cast<double>(best) / RATE_HZ;
    EXPECT_NEAR(measured_ms, fading.delay_ms, 0.5 * 1000.0 / RATE_HZ);
    EXPECT_LT(left[best], 0.05) << "the two paths make up the signal";
    double elsewhere = 1.0;  // the second path put a few samples off explains far less
    for (size_t delay = 1; delay <= LONGEST_DELAY; ++delay) {
        elsewhere = delay + 3 <= best || delay >= best + 3 ? std::min(elsewhere, left[delay]) : elsewhere;
    }
    EXPECT_GT(elsewhere, 5 * left[best]);
    RecordProperty("left_over_elsewhere", std::to_string(elsewhere));
    RecordProperty("delay_ms", std::to_string(measured_ms));
    RecordProperty("left_over_at_delay", std::to_string(left[best]));
}

INSTANTIATE_TEST_SUITE_P(Presets, FadingModel,
                         ::testing::Values(FadingCase{"quiet", *fading_named("quiet")},
                                           FadingCase{"moderate", *fading_named("moderate")},
                                           FadingCase{"disturbed", *fading_named("disturbed")},
                                           FadingCase{"flutter", *fading_named("flutter")},
                                           FadingCase{"long_delay_3ms_2hz", {3.0, 2.0}}),
                         NamedByPrintTo());

struct OffsetCase {
    const char* name;
    double offset_hz;
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class Mistuning : public ::testing::TestWithParam<OffsetCase> {};

// The black carrier, 1500 Hz as sent, is heard offset_hz away: its zero
// crossings over a second tell its frequency.
TEST_P(Mistuning, MovesTheTonesByTheOffset) {
    Transmission t = short_transmission();
    t.black_seconds = 2;
    t.channel.offset_hz = GetParam().offset_hz;
    DemoTransmitter transmitter(t);
    const DemoSegment black = transmitter.segments()[static_cast<size_t>(DemoPart::black)];
    const std::vector<float> heard = render_range(transmitter, black.start_sample + RATE_HZ / 2, RATE_HZ);
    int crossings = 0;
    for (size_t k = 1; k < heard.size(); ++k) {
        crossings += (heard[k - 1] < 0.0f) != (heard[k] < 0.0f) ? 1 : 0;
    }
    EXPECT_NEAR(crossings / 2.0, BLACK_HZ + GetParam().offset_hz, 1.0);
    EXPECT_NEAR(tone_amplitude(heard, BLACK_HZ + GetParam().offset_hz), AMPLITUDE, 0.05 * AMPLITUDE);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Mistuning,
                         ::testing::Values(OffsetCase{"up_37_hz", 37.0}, OffsetCase{"down_120_hz", -120.0},
                                           OffsetCase{"down_1000_hz", -1000.0}),
                         NamedByPrintTo());

struct CarrierCase {
    const char* name;
    Carrier carrier;
};

void PrintTo(const CarrierCase& c, std::ostream* out) { *out << c.name; }

class ChannelCarrier : public ::testing::TestWithParam<CarrierCase> {};

// Another station's carrier sounds at its frequency and level over the fax,
// and in the noise between charts as well.
TEST_P(ChannelCarrier, ShowsAtItsFrequencyAndLevel) {
    const Carrier carrier = GetParam().carrier;
    Transmission t = short_transmission();
    t.after = {{DemoPart::noise, 2.0, 20.0}};
    t.channel.carrier = carrier;
    DemoTransmitter transmitter(t);
    const DemoSegment chart = transmitter.segments()[static_cast<size_t>(DemoPart::chart)];
    const uint64_t gap_start = transmitter.recording().back().start_sample;
    for (const uint64_t first : {chart.start_sample, gap_start + RATE_HZ / 2}) {
        const std::vector<float> heard = render_range(transmitter, first, RATE_HZ);
        const double level_db = 2 * db_of(tone_amplitude(heard, carrier.frequency_hz) / AMPLITUDE);
        EXPECT_NEAR(level_db, carrier.level_db, 0.5) << "at sample " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Carriers, ChannelCarrier,
                         ::testing::Values(CarrierCase{"as_strong_at_1000_hz", {1000.0, 0.0}},
                                           CarrierCase{"weak_at_2700_hz", {2700.0, -20.0}},
                                           CarrierCase{"strong_within_the_fax_band", {1800.0, 6.0}}),
                         NamedByPrintTo());

struct StaticCase {
    const char* name;
    Crashes crashes;
};

void PrintTo(const StaticCase& c, std::ostream* out) { *out << c.name; }

class StaticCrashes : public ::testing::TestWithParam<StaticCase> {};

// Crashes come as a Poisson stream at the rate asked for, and in a gap of
// faint noise each is heard, louder than the fax, and nothing else is.
TEST_P(StaticCrashes, ComeAtAboutTheirRate) {
    const Crashes crashes = GetParam().crashes;
    constexpr uint64_t LONG_SECONDS = 20000;
    const size_t count = crashes_between(crashes.per_second, SEED, RATE_HZ, 0, LONG_SECONDS * RATE_HZ).size();
    const double expected = crashes.per_second * LONG_SECONDS;
    EXPECT_NEAR(static_cast<double>(count), expected, 4 * std::sqrt(expected));
    RecordProperty("crashes_per_second", std::to_string(static_cast<double>(count) / LONG_SECONDS));

    Transmission t = short_transmission();
    constexpr double GAP_SECONDS = 30.0;
    t.after = {{DemoPart::noise, GAP_SECONDS, 60.0}};
    t.channel.crashes = crashes;
    DemoTransmitter transmitter(t);
    const DemoSegment gap = transmitter.recording().back();
    const std::vector<float> heard = render_range(transmitter, gap.start_sample, gap.end_sample - gap.start_sample);
    constexpr size_t WINDOW = RATE_HZ / 1000;
    const double fax_power = AMPLITUDE * AMPLITUDE / 2;
    std::vector<bool> loud;
    for (size_t start = 0; start + WINDOW <= heard.size(); start += WINDOW) {
        double power = 0.0;
        for (size_t k = start; k < start + WINDOW; ++k) {
            power += static_cast<double>(heard[k]) * heard[k] / WINDOW;
        }
        loud.push_back(power > fax_power);
    }
    const std::vector<Crash> sent = crashes_between(crashes.per_second, t.noise_seed, RATE_HZ, gap.start_sample, gap.end_sample);
    const auto window_of = [&](const Crash& crash) { return (crash.start_sample - gap.start_sample) / WINDOW; };
    const size_t heard_crashes = static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [&](const Crash& crash) {
        const size_t w = window_of(crash);
        return loud[w] || (w + 1 < loud.size() && loud[w + 1]);
    }));
    // A crash reaches a little before its start through the passband, and lasts its length.
    const size_t reach_windows = (passband_taps(RATE_HZ).size() / 2 + WINDOW - 1) / WINDOW;
    const size_t length_windows = crash_length_samples(RATE_HZ) / WINDOW + 1;
    size_t stray = 0;
    for (size_t w = 0; w < loud.size(); ++w) {
        stray += loud[w] && std::none_of(sent.begin(), sent.end(), [&](const Crash& crash) {
            return w + reach_windows >= window_of(crash) && w <= window_of(crash) + length_windows;
        }) ? 1 : 0;
    }
    EXPECT_EQ(heard_crashes, sent.size());
    EXPECT_EQ(stray, 0u) << "loud windows where no crash is";
    EXPECT_NEAR(static_cast<double>(sent.size()), crashes.per_second * GAP_SECONDS, 4 * std::sqrt(crashes.per_second * GAP_SECONDS));
}

INSTANTIATE_TEST_SUITE_P(Rates, StaticCrashes,
                         ::testing::Values(StaticCase{"now_and_then", {0.5, 20.0}},
                                           StaticCase{"a_few_a_second", {3.0, 15.0}},
                                           StaticCase{"a_storm", {12.0, 25.0}}),
                         NamedByPrintTo());

// With every part of the channel on, noise and gaps too, any block of the
// recording is the same as in one rendering of it all, in whatever order the
// blocks come, and the broadcast runs on over its repeat.
TEST(HfChannel, TheRecordingIsTheSameWhateverTheBlocks) {
    Transmission t = short_transmission();
    t.snr_db = 15.0;
    t.clock_ppm = 80;
    t.begin = {DemoPart::phasing, 0.3};
    t.before = {{DemoPart::noise, 0.4}};
    t.after = {{DemoPart::zeros, 0.3}, {DemoPart::noise, 0.6, 5.0}};
    t.channel = {Fading{2.0, 1.0}, -42.5, Carrier{1234.0, -3.0}, Crashes{8.0, 10.0}};
    ASSERT_EQ(transmission_fault(t), "");
    expect_the_same_whatever_the_blocks(t);

    t.after.clear();
    t.repeat = true;
    DemoTransmitter broadcast(t);
    DemoTransmitter again(t);
    const uint64_t length = broadcast.recording_samples();
    const std::vector<float> across = render_range(broadcast, length - 500, 1000);
    std::vector<float> halves = render_range(again, length, 500);
    const std::vector<float> before_repeat = render_range(again, length - 500, 500);
    halves.insert(halves.begin(), before_repeat.begin(), before_repeat.end());
    EXPECT_EQ(across, halves);
}

// A clear channel leaves the recording exactly as it is sent without one.
TEST(HfChannel, AClearChannelChangesNoSample) {
    Transmission t = short_transmission();
    t.snr_db = 20.0;
    Transmission cleared = t;
    cleared.channel = Channel{};
    DemoTransmitter plain(t);
    DemoTransmitter through(cleared);
    EXPECT_EQ(render_recording(plain), render_recording(through));
}

struct SourceTextCase {
    const char* name;
    const char* text;
    const char* fault_part;  // empty: the text is good
    Channel channel;
};

void PrintTo(const SourceTextCase& c, std::ostream* out) { *out << c.name; }

class DemoChannelText : public ::testing::TestWithParam<SourceTextCase> {};

TEST_P(DemoChannelText, ParsesOrTellsWhatIsExpected) {
    const SourceTextCase& c = GetParam();
    DemoSettings settings;
    const std::string fault = parse_demo_settings(c.text, settings);
    if (std::string(c.fault_part).empty()) {
        ASSERT_EQ(fault, "") << c.text;
        EXPECT_EQ(settings.channel.fading.has_value(), c.channel.fading.has_value());
        if (c.channel.fading) {
            EXPECT_EQ(settings.channel.fading->delay_ms, c.channel.fading->delay_ms);
            EXPECT_EQ(settings.channel.fading->spread_hz, c.channel.fading->spread_hz);
        }
        EXPECT_EQ(settings.channel.offset_hz, c.channel.offset_hz);
        ASSERT_EQ(settings.channel.carrier.has_value(), c.channel.carrier.has_value());
        if (c.channel.carrier) {
            EXPECT_EQ(settings.channel.carrier->frequency_hz, c.channel.carrier->frequency_hz);
            EXPECT_EQ(settings.channel.carrier->level_db, c.channel.carrier->level_db);
        }
        ASSERT_EQ(settings.channel.crashes.has_value(), c.channel.crashes.has_value());
        if (c.channel.crashes) {
            EXPECT_EQ(settings.channel.crashes->per_second, c.channel.crashes->per_second);
            EXPECT_EQ(settings.channel.crashes->level_db, c.channel.crashes->level_db);
        }
    } else {
        EXPECT_NE(fault.find(c.fault_part), std::string::npos) << fault;
        EXPECT_EQ(fault.find('\n'), std::string::npos) << fault;
        std::string error;
        EXPECT_EQ(open_signal_source(std::string("demo:") + c.text, error), nullptr);
        EXPECT_NE(error.find(c.fault_part), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DemoChannelText,
    ::testing::Values(
        SourceTextCase{"preset_and_noise", "120:fading=moderate:snr=20", "", {Fading{1.0, 0.5}, 0.0, {}, {}}},
        SourceTextCase{"noise_then_preset", "120:snr=20:fading=flutter", "", {Fading{0.5, 10.0}, 0.0, {}, {}}},
        SourceTextCase{"delay_and_spread", "60:fading=1.5/2", "", {Fading{1.5, 2.0}, 0.0, {}, {}}},
        SourceTextCase{"offset_down", "120:offset=-35.5", "", {{}, -35.5, {}, {}}},
        SourceTextCase{"everything", "240:static=2/15:carrier=1000/-6:offset=+20:fading=quiet:ppm=5:snr=10", "",
                       {Fading{0.5, 0.1}, 20.0, Carrier{1000.0, -6.0}, Crashes{2.0, 15.0}}},
        SourceTextCase{"unknown_preset", "120:fading=stormy", "fading=quiet, moderate, disturbed, flutter", {}},
        SourceTextCase{"delay_too_long", "120:fading=20/1", "DELAY_MS/SPREAD_HZ (0 to 10 ms", {}},
        SourceTextCase{"offset_too_far", "120:offset=2000", "offset=HZ", {}},
        SourceTextCase{"carrier_without_level", "120:carrier=1000", "carrier=HZ/DB", {}},
        SourceTextCase{"carrier_above_the_band", "120:carrier=6000/0", "carrier=HZ/DB", {}},
        SourceTextCase{"static_never", "120:static=0/10", "static=PER_S/DB", {}},
        SourceTextCase{"fading_twice", "120:fading=quiet:fading=flutter", "once", {}},
        SourceTextCase{"unknown_option", "120:tilt=3", "expected snr=DB, ppm=N, fading=", {}},
        SourceTextCase{"option_without_value", "120:fading", "expected snr=DB", {}}),
    NamedByPrintTo());

}  // namespace
}  // namespace demo
