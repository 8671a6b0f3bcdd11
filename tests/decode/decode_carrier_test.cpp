// A chart beside a steady carrier: the start tone and the phasing are found,
// black and white come out where they were sent, and the picture is about as
// good as without the carrier. And a carrier that comes or goes mid-chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_run.hpp"
#include "support/chart_compare.hpp"
#include "support/chart_set.hpp"
#include "support/wav_file.hpp"

namespace {

constexpr ChartSize SENT_SIZE = {640, 120};
constexpr double FAX_AMPLITUDE = 0.5;  // the transmitter's
// Fax and carrier together are scaled to this peak, clear of clipping.
constexpr double PEAK = 0.9;
constexpr double EDGE_TOLERANCE_HZ = 15.0;
// Beyond this the picture is as good as sent, and a carrier may cost a little of it.
constexpr double NEAR_PERFECT_DB = 40.0;
constexpr double NEAR_TONE_DB = 30.0;
// A notch takes a little of the fax's own grays beside it.
constexpr double PSNR_LOSS_DB = 2.0;

struct Carrier {
    double hz = 0.0;
    double db = 0.0;  // against the fax
    double from_s = 0.0;
    double to_s = 1e4;
};

struct Decoded {
    std::string report;
    double black_hz = 0.0;
    double white_hz = 0.0;
    double psnr_db = 0.0;
    bool start_tone = false;
    bool phasing = false;
    demo::Picture picture;
};

class DecodeCarrier : public DecodeRun {
protected:
    Decoded received(const Chart& chart, uint16_t lpm, std::optional<double> snr_db, std::optional<Carrier> carrier,
                     uint64_t seed) {
        demo::Transmission t;
        t.picture = chart.picture;
        t.lpm = lpm;
        t.snr_db = snr_db;
        t.noise_seed = seed;
        t.start_tone_seconds = 5;
        t.phasing_seconds = 20;
        t.stop_tone_seconds = 5;
        demo::DemoTransmitter transmitter(t);
        std::vector<float> samples(transmitter.recording_samples());
        transmitter.render(0, samples);
        const double rate = transmitter.sample_rate_hz();
        double amplitude = 0.0;
        if (carrier) {
            amplitude = FAX_AMPLITUDE * std::pow(10.0, carrier->db / 20);
            // Another station's carrier, at a phase of its own.
            const double phase = 0.1 * static_cast<double>(seed % 61);
            for (size_t i = 0; i < samples.size(); ++i) {
                const double s = static_cast<double>(i) / rate;
                if (s >= carrier->from_s && s < carrier->to_s) {
                    samples[i] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * carrier->hz * s + phase));
                }
            }
        }
        const double scale = PEAK / (1.3 * FAX_AMPLITUDE + amplitude);
        for (float& sample : samples) {
            sample = static_cast<float>(sample * scale);
        }
        write_wav(path("chart.wav"), transmitter.sample_rate_hz(), samples);
        const RunResult run = decode({path("chart.wav"), "--width", "640", "-o", path("chart.png")});
        Decoded d;
        d.report = run.err;
        if (run.exit_status != 0) {
            return d;
        }
        const auto at = run.err.find("edges ");
        if (at != std::string::npos) {
            std::sscanf(run.err.c_str() + at, "edges %lf,%lf", &d.black_hz, &d.white_hz);
        }
        d.start_tone = run.err.find("start tone 300 Hz") != std::string::npos;
        d.phasing = run.err.find("line start from the phasing") != std::string::npos &&
                    run.err.find("found from the phasing") != std::string::npos;
        d.picture = read_chart_png(path("chart.png"));
        const ChartScore score = score_chart(d.picture, chart.picture);
        d.psnr_db = score.compared ? score.psnr16_db : 0.0;
        return d;
    }
};

struct CarrierCase {
    std::string name;
    double hz;
    double db;
    // A carrier within 100 Hz of black or white leaves less of the picture:
    // its notch stands among the fax's own darkest or lightest grays.
    double near_perfect_db = NEAR_PERFECT_DB;
};

void PrintTo(const CarrierCase& c, std::ostream* out) { *out << c.name; }

class CarrierBesideTheFax : public DecodeCarrier, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CarrierBesideTheFax, MovesNeitherBlackNorWhite) {
    const CarrierCase& c = GetParam();
    const Chart chart = chart_named("test_chart", SENT_SIZE);
    for (const uint16_t lpm : {uint16_t{120}, uint16_t{60}}) {
        for (const std::optional<double> snr_db : {std::optional<double>(), std::optional<double>(20.0)}) {
            const uint64_t seed = 17 + lpm + static_cast<uint64_t>(c.hz);
            const Decoded plain = received(chart, lpm, snr_db, std::nullopt, seed);
            const Decoded d = received(chart, lpm, snr_db, Carrier{c.hz, c.db}, seed);
            const std::string where = c.name + " at " + std::to_string(lpm) + " lpm, " +
                                      (snr_db ? std::to_string(static_cast<int>(*snr_db)) + " dB" : "clean");
            std::printf("%-28s edges %4.0f,%4.0f Hz, PSNR %5.1f dB (no carrier %5.1f)\n", where.c_str(), d.black_hz,
                        d.white_hz, d.psnr_db, plain.psnr_db);
            EXPECT_TRUE(d.start_tone) << where << "\n" << d.report;
            EXPECT_TRUE(d.phasing) << where << "\n" << d.report;
            EXPECT_NEAR(d.black_hz, demo::BLACK_HZ, EDGE_TOLERANCE_HZ) << where;
            EXPECT_NEAR(d.white_hz, demo::WHITE_HZ, EDGE_TOLERANCE_HZ) << where;
            EXPECT_GE(d.psnr_db, std::min(plain.psnr_db - PSNR_LOSS_DB, c.near_perfect_db)) << where;
        }
    }
}

const CarrierCase CARRIERS[] = {
    {"at_1700_Hz_m6_dB", 1700, -6}, {"at_2500_Hz_0_dB", 2500, 0},   {"at_1900_Hz_m10_dB", 1900, -10},
    {"at_1000_Hz_0_dB", 1000, 0},   {"at_3000_Hz_6_dB", 3000, 6},
    {"at_2390_Hz_m3_dB", 2390, -3, NEAR_TONE_DB}, {"at_1420_Hz_m10_dB", 1420, -10, NEAR_TONE_DB},
    {"at_1580_Hz_m6_dB", 1580, -6, NEAR_TONE_DB},
};

INSTANTIATE_TEST_SUITE_P(Carriers, CarrierBesideTheFax, ::testing::ValuesIn(CARRIERS),
                         [](const ::testing::TestParamInfo<CarrierCase>& param) { return param.param.name; });

// The rows of a picture but those from `before` rows before each of the
// rows `changes` to `after` rows after it.
demo::Picture rows_away(const demo::Picture& picture, const std::vector<int>& changes, int before, int after) {
    demo::Picture part;
    part.width = picture.width;
    for (int y = 0; y < picture.lines; ++y) {
        if (std::none_of(changes.begin(), changes.end(), [&](int c) { return y >= c - before && y < c + after; })) {
            const auto row = picture.grays.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
            part.grays.insert(part.grays.end(), row, row + picture.width);
            ++part.lines;
        }
    }
    return part;
}

// Another station's carrier that comes on during the picture, or goes off
// in it: black and white hold, and away from the few lines where it came or
// went the picture is as good as without it.
TEST_F(DecodeCarrier, ACarrierThatComesOrGoesMidChart) {
    const Chart chart = chart_named("clouds", SENT_SIZE);
    constexpr double PICTURE_FROM_S = 25.0;  // at 120 lines a minute, two lines a second
    constexpr int LINES_BEFORE = 1;
    constexpr int LINES_AFTER = 5;  // the notch takes hold within two seconds
    const Decoded plain = received(chart, 120, 20.0, std::nullopt, 5);
    for (const Carrier carrier : {Carrier{2611, 0, 50.0}, Carrier{1740, -3, 0.0, 50.0}, Carrier{1250, 3, 55.0, 70.0}}) {
        const Decoded d = received(chart, 120, 20.0, carrier, 5);
        const std::vector<int> changes = {static_cast<int>(2 * (carrier.from_s - PICTURE_FROM_S)),
                                          static_cast<int>(2 * (carrier.to_s - PICTURE_FROM_S))};
        const demo::Picture sent = rows_away(chart.picture, changes, LINES_BEFORE, LINES_AFTER);
        const demo::Picture decoded = rows_away(d.picture, changes, LINES_BEFORE, LINES_AFTER);
        const demo::Picture plain_decoded = rows_away(plain.picture, changes, LINES_BEFORE, LINES_AFTER);
        const double psnr_db = score_chart(decoded, sent).psnr16_db;
        const double plain_db = score_chart(plain_decoded, sent).psnr16_db;
        std::printf("%4.0f Hz %+2.0f dB from %2.0f s to %4.0f s: edges %4.0f,%4.0f Hz, PSNR %5.1f dB "
                    "(no carrier %5.1f), away from where it came or went %5.1f dB (no carrier %5.1f)\n",
                    carrier.hz, carrier.db, carrier.from_s, std::min(carrier.to_s, 99.0), d.black_hz, d.white_hz,
                    d.psnr_db, plain.psnr_db, psnr_db, plain_db);
        EXPECT_TRUE(d.start_tone && d.phasing) << d.report;
        EXPECT_NEAR(d.black_hz, demo::BLACK_HZ, EDGE_TOLERANCE_HZ) << carrier.hz;
        EXPECT_NEAR(d.white_hz, demo::WHITE_HZ, EDGE_TOLERANCE_HZ) << carrier.hz;
        EXPECT_GE(psnr_db, plain_db - 1.0) << carrier.hz;
    }
}

}  // namespace
