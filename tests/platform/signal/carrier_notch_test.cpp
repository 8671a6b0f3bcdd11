#include "platform/signal/carrier_notch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "support/chart_set.hpp"

namespace {

constexpr double FAX_AMPLITUDE = 0.5;  // the transmitter's
constexpr size_t BLOCK = 1000;

struct Carrier {
    double hz;
    double db;  // against the fax
    double from_s = 0.0;
    double to_s = 1e9;
};

demo::Transmission short_transmission(const std::string& chart, uint16_t lpm, std::optional<double> snr_db) {
    demo::Transmission t;
    t.picture = chart_named(chart, {640, 120}).picture;
    t.lpm = lpm;
    t.snr_db = snr_db;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 15;
    t.stop_tone_seconds = 5;
    return t;
}

std::vector<float> audio_of(const demo::Transmission& t, std::optional<Carrier> carrier = std::nullopt) {
    demo::DemoTransmitter transmitter(t);
    std::vector<float> samples(transmitter.recording_samples());
    transmitter.render(0, samples);
    if (carrier) {
        const double amplitude = FAX_AMPLITUDE * std::pow(10.0, carrier->db / 20);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double s = static_cast<double>(i) / t.sample_rate_hz;
            if (s >= carrier->from_s && s < carrier->to_s) {
                samples[i] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * carrier->hz * s + 0.7));
            }
        }
    }
    return samples;
}

// What was notched, block by block: the seconds at which each block ended and the carriers then.
struct Notched {
    std::vector<double> seconds;
    std::vector<std::vector<double>> carriers_hz;
    std::vector<float> out;
};

Notched notch_through(std::vector<float> samples, uint32_t rate_hz) {
    CarrierNotch notch = make_carrier_notch(rate_hz);
    Notched n;
    for (size_t at = 0; at < samples.size(); at += BLOCK) {
        const size_t count = std::min(BLOCK, samples.size() - at);
        remove_carriers(notch, std::span<float>(samples.data() + at, count), at);
        n.seconds.push_back(static_cast<double>(at + count) / rate_hz);
        n.carriers_hz.push_back(notched_carriers_hz(notch));
    }
    n.out = std::move(samples);
    return n;
}

// The first moment from which a carrier near hz is notched without a break, or nullopt.
std::optional<double> notched_from(const Notched& n, double hz) {
    std::optional<double> from;
    for (size_t i = 0; i < n.seconds.size(); ++i) {
        const bool on = std::any_of(n.carriers_hz[i].begin(), n.carriers_hz[i].end(),
                                    [hz](double f) { return std::fabs(f - hz) < 1.0; });
        if (on && !from) {
            from = n.seconds[i];
        } else if (!on) {
            from.reset();
        }
    }
    return from;
}

// The amplitude of the tone at hz over samples [from, to), from its correlation.
double tone_amplitude(const std::vector<float>& samples, uint32_t rate_hz, double hz, double from_s, double to_s) {
    std::complex<double> sum = 0.0;
    const auto first = static_cast<size_t>(from_s * rate_hz);
    const auto last = static_cast<size_t>(to_s * rate_hz);
    for (size_t i = first; i < last; ++i) {
        sum += static_cast<double>(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz);
    }
    return 2 * std::abs(sum) / static_cast<double>(last - first);
}

struct FaxCase {
    std::string name;
    std::string chart;
    uint16_t lpm;
    std::optional<double> snr_db;
    uint16_t ioc = demo::IOC_576;
    double mistuned_hz = 0.0;
    double clock_ppm = 0.0;
    const char* fading = "";  // through a shortwave channel of this fading
};

void PrintTo(const FaxCase& c, std::ostream* out) { *out << c.name; }

class FaxAlone : public ::testing::TestWithParam<FaxCase> {};

// The fax's own tones are never notched: the start and stop tones' combs,
// the phasing's black, a blank page's white, dark and light lines in turn,
// the middle line of single-pixel stripes off the station's clock.
TEST_P(FaxAlone, IsNeverNotched) {
    const FaxCase& c = GetParam();
    demo::Transmission t = short_transmission(c.chart, c.lpm, c.snr_db);
    t.ioc = c.ioc;
    t.black_hz += c.mistuned_hz;
    t.white_hz += c.mistuned_hz;
    t.clock_ppm = c.clock_ppm;
    t.channel.fading = demo::fading_named(c.fading);
    const Notched n = notch_through(audio_of(t), t.sample_rate_hz);
    for (size_t i = 0; i < n.seconds.size(); ++i) {
        ASSERT_TRUE(n.carriers_hz[i].empty()) << c.name << ": " << n.carriers_hz[i].front() << " Hz notched at "
                                              << n.seconds[i] << " s";
    }
}

const FaxCase FAX_CASES[] = {
    {"test_chart_120", "test_chart", 120, std::nullopt},
    {"test_chart_60_at_20_dB", "test_chart", 60, 20.0},
    {"few_dots_60", "few_dots", 60, std::nullopt},
    {"dark_120_at_10_dB", "dark", 120, 10.0},
    {"stripes_240", "stripes", 240, std::nullopt},
    {"stripes_120_at_300_ppm", "stripes", 120, std::nullopt, demo::IOC_576, 0.0, 300.0},
    {"stripes_120_at_m100_ppm_10_dB", "stripes", 120, 10.0, demo::IOC_576, 0.0, -100.0},
    {"stripes_60_at_20_dB", "stripes", 60, 20.0},
    {"gradient_vertical_90", "gradient_vertical", 90, std::nullopt},
    {"clouds_180_at_20_dB", "clouds", 180, 20.0},
    {"line_art_120_ioc_288", "line_art", 120, std::nullopt, demo::IOC_288},
    {"text_120_tuned_80_Hz_low", "text", 120, 30.0, demo::IOC_576, -80.0},
    {"random_blocks_60_tuned_80_Hz_high", "random_blocks", 60, std::nullopt, demo::IOC_576, 80.0},
    {"test_chart_120_moderate_fading_at_20_dB", "test_chart", 120, 20.0, demo::IOC_576, 0.0, 0.0, "moderate"},
    {"dark_60_flutter_at_10_dB", "dark", 60, 10.0, demo::IOC_576, 0.0, 0.0, "flutter"},
    {"clouds_120_disturbed_at_20_dB", "clouds", 120, 20.0, demo::IOC_576, 0.0, 0.0, "disturbed"},
};

INSTANTIATE_TEST_SUITE_P(Charts, FaxAlone, ::testing::ValuesIn(FAX_CASES),
                         [](const ::testing::TestParamInfo<FaxCase>& param) { return param.param.name; });

// A carrier beside the fax is notched within about a second and a half of
// the start tone, placed within a tenth of a hertz, and taken down by 30 dB.
TEST(CarrierNotch, TakesOutACarrierBesideTheFax) {
    const demo::Transmission t = short_transmission("test_chart", 120, 20.0);
    for (const Carrier carrier : {Carrier{1700.3, -6}, Carrier{2500, 0}, Carrier{1000, 0}, Carrier{3012.6, 6}}) {
        const Notched n = notch_through(audio_of(t, carrier), t.sample_rate_hz);
        const std::optional<double> from = notched_from(n, carrier.hz);
        ASSERT_TRUE(from.has_value()) << carrier.hz;
        EXPECT_LE(*from, 1.5) << carrier.hz;
        const std::vector<double>& hz = n.carriers_hz.back();
        ASSERT_EQ(hz.size(), 1u) << carrier.hz;
        EXPECT_NEAR(hz.front(), carrier.hz, 0.1);
        const double before = FAX_AMPLITUDE * std::pow(10.0, carrier.db / 20);
        const double after = tone_amplitude(n.out, t.sample_rate_hz, carrier.hz, 10.0, 20.0);
        std::printf("%7.1f Hz %+3.0f dB: notched from %.2f s at %.3f Hz, down %.1f dB\n", carrier.hz, carrier.db, *from,
                    hz.front(), 20 * std::log10(before / after));
        EXPECT_LE(after, before * 0.03) << carrier.hz;
    }
}

struct CombCarrierCase {
    std::string name;
    double hz;
    double db;
};

void PrintTo(const CombCarrierCase& c, std::ostream* out) { *out << c.name; }

class CarrierDuringTheStartTone : public ::testing::TestWithParam<CombCarrierCase> {};

// The start tone is exactly periodic: its lines sit at 1900 Hz and every
// 300 Hz from it. A carrier on one of them is notched while the tone is on,
// as one beside them is.
TEST_P(CarrierDuringTheStartTone, IsNotchedBeforeItEnds) {
    const CombCarrierCase& c = GetParam();
    const demo::Transmission t = short_transmission("test_chart", 120, 20.0);
    const Notched n = notch_through(audio_of(t, Carrier{c.hz, c.db}), t.sample_rate_hz);
    const std::optional<double> from = notched_from(n, c.hz);
    ASSERT_TRUE(from.has_value()) << c.name;
    std::printf("%-16s notched from %.2f s\n", c.name.c_str(), *from);
    EXPECT_LE(*from, 0.5 * t.start_tone_seconds) << c.name;
    const std::vector<double>& hz = n.carriers_hz.back();
    ASSERT_EQ(hz.size(), 1u) << c.name;
    EXPECT_NEAR(hz.front(), c.hz, 0.1) << c.name;
}

const CombCarrierCase COMB_CARRIERS[] = {
    {"at_2200_Hz_0_dB", 2200, 0}, {"at_2200_Hz_m6_dB", 2200, -6}, {"at_2500_Hz_0_dB", 2500, 0},
    {"at_2500_Hz_m6_dB", 2500, -6}, {"at_1600_Hz_0_dB", 1600, 0}, {"at_1600_Hz_m6_dB", 1600, -6},
    {"at_2530_Hz_0_dB", 2530, 0}, {"at_2530_Hz_m6_dB", 2530, -6},
};

INSTANTIATE_TEST_SUITE_P(OnTheCombAndBeside, CarrierDuringTheStartTone, ::testing::ValuesIn(COMB_CARRIERS),
                         [](const ::testing::TestParamInfo<CombCarrierCase>& param) { return param.param.name; });

// Through a fading channel, the carrier (heard steady beside the fading fax)
// is notched within a few seconds all the same.
TEST(CarrierNotch, TakesOutACarrierBesideAFadingFax) {
    for (const char* fading : {"quiet", "moderate", "disturbed", "flutter"}) {
        demo::Transmission t = short_transmission("test_chart", 120, 20.0);
        t.channel.fading = demo::fading_named(fading);
        t.channel.carrier = demo::Carrier{2500, 0};
        const Notched n = notch_through(audio_of(t), t.sample_rate_hz);
        const std::optional<double> from = notched_from(n, 2500);
        ASSERT_TRUE(from.has_value()) << fading;
        std::printf("%-10s notched from %.2f s\n", fading, *from);
        EXPECT_LE(*from, 10.0) << fading;
    }
}

// Another station's carrier that comes on mid-chart is notched within two
// seconds, and its notch goes within a second of it.
TEST(CarrierNotch, FollowsACarrierThatComesAndGoes) {
    const demo::Transmission t = short_transmission("clouds", 60, 20.0);
    const Carrier carrier{2712.5, 0, 25.0, 45.0};
    const Notched n = notch_through(audio_of(t, carrier), t.sample_rate_hz);
    std::optional<double> on;
    std::optional<double> off;
    for (size_t i = 0; i < n.seconds.size(); ++i) {
        const bool notched = !n.carriers_hz[i].empty();
        if (notched && !on) {
            on = n.seconds[i];
        }
        if (on && !notched && !off) {
            off = n.seconds[i];
        }
        if (off) {
            EXPECT_TRUE(n.carriers_hz[i].empty()) << "notched again at " << n.seconds[i] << " s";
        }
    }
    ASSERT_TRUE(on && off);
    EXPECT_GE(*on, carrier.from_s);
    EXPECT_LE(*on, carrier.from_s + 2.0);
    EXPECT_GE(*off, carrier.to_s);
    EXPECT_LE(*off, carrier.to_s + 1.0);
}

// However the audio is cut into blocks, it comes out the same to the bit.
TEST(CarrierNotch, DoesNotDependOnTheBlocks) {
    const demo::Transmission t = short_transmission("line_art", 120, 20.0);
    const std::vector<float> in = audio_of(t, Carrier{1812.0, 0, 9.0, 30.0});
    std::vector<float> whole = in;
    CarrierNotch one = make_carrier_notch(t.sample_rate_hz);
    remove_carriers(one, whole, 0);
    std::vector<float> cut = in;
    CarrierNotch many = make_carrier_notch(t.sample_rate_hz);
    std::mt19937 random(7);
    for (size_t at = 0; at < cut.size();) {
        const size_t count = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 9000)(random), cut.size() - at);
        remove_carriers(many, std::span<float>(cut.data() + at, count), at);
        at += count;
    }
    EXPECT_EQ(whole, cut);
    EXPECT_NE(whole, in);
}

// A stream picked up at any index notches the same from the first stretch it saw whole.
TEST(CarrierNotch, StartsAtAnyIndex) {
    const uint32_t rate = 8000;
    std::vector<float> samples(static_cast<size_t>(rate) * 6);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double s = static_cast<double>(i) / rate;
        // A fax-like tone that steps between black and white, and a carrier.
        const double fax = std::sin(2 * std::numbers::pi * ((i / 40) % 2 == 0 ? 1500.0 : 2300.0) * s);
        samples[i] = static_cast<float>(0.5 * fax + 0.5 * std::sin(2 * std::numbers::pi * 2750.0 * s));
    }
    for (const uint64_t first : {uint64_t{0}, uint64_t{12345}, uint64_t{4096 * 1000 + 1}}) {
        CarrierNotch notch = make_carrier_notch(rate);
        std::vector<float> block = samples;
        remove_carriers(notch, block, first);
        const std::vector<double> hz = notched_carriers_hz(notch);
        ASSERT_EQ(hz.size(), 1u) << first;
        EXPECT_NEAR(hz.front(), 2750.0, 0.1) << first;
    }
}

}  // namespace
