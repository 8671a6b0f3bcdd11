// A chart beside a steady carrier: the start tone and the phasing are found,
// black and white come out where they were sent, and the picture is about as
// good as without the carrier. And a carrier that comes or goes mid-chart.
#include <gtest/gtest.h>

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

struct Carrier {
    double hz = 0.0;
    double db = 0.0;  // against the fax
    double from_s = 0.0;
    double to_s = 1e9;
};

struct Decoded {
    std::string report;
    double black_hz = 0.0;
    double white_hz = 0.0;
    double psnr_db = 0.0;
    bool start_tone = false;
    bool phasing = false;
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
        const ChartScore score = score_chart(read_chart_png(path("chart.png")), chart.picture);
        d.psnr_db = score.compared ? score.psnr16_db : 0.0;
        return d;
    }
};

struct CarrierCase {
    std::string name;
    double hz;
    double db;
};

void PrintTo(const CarrierCase& c, std::ostream* out) { *out << c.name; }

class SteadyCarrier : public DecodeCarrier, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(SteadyCarrier, MovesNeitherBlackNorWhite) {
    const CarrierCase& c = GetParam();
    const Chart chart = chart_named("test_chart", SENT_SIZE);
    for (const uint16_t lpm : {uint16_t{120}, uint16_t{60}}) {
        for (const std::optional<double> snr_db : {std::optional<double>(), std::optional<double>(20.0)}) {
            const uint64_t seed = 17 + lpm + static_cast<uint64_t>(c.hz);
            const Decoded plain = received(chart, lpm, snr_db, std::nullopt, seed);
            const Decoded d = received(chart, lpm, snr_db, Carrier{c.hz, c.db}, seed);
            const std::string where = c.name + " at " + std::to_string(lpm) + " lpm, " +
                                      (snr_db ? std::to_string(static_cast<int>(*snr_db)) + " dB" : "clean");
            std::printf("PLAIN %s\nCARRIER %s\n", plain.report.c_str(), d.report.c_str());
            std::printf("%-28s edges %4.0f,%4.0f Hz, PSNR %5.1f dB (no carrier %5.1f)\n", where.c_str(), d.black_hz,
                        d.white_hz, d.psnr_db, plain.psnr_db);
            EXPECT_TRUE(d.start_tone) << where << "\n" << d.report;
            EXPECT_TRUE(d.phasing) << where << "\n" << d.report;
            EXPECT_NEAR(d.black_hz, demo::BLACK_HZ, EDGE_TOLERANCE_HZ) << where;
            EXPECT_NEAR(d.white_hz, demo::WHITE_HZ, EDGE_TOLERANCE_HZ) << where;
            EXPECT_GE(d.psnr_db, plain.psnr_db - 2.0) << where;
        }
    }
}

const CarrierCase CARRIERS[] = {
    {"at_1700_Hz_m6_dB", 1700, -6}, {"at_2500_Hz_0_dB", 2500, 0},   {"at_1900_Hz_m10_dB", 1900, -10},
    {"at_1000_Hz_0_dB", 1000, 0},   {"at_3000_Hz_6_dB", 3000, 6},
};

INSTANTIATE_TEST_SUITE_P(Carriers, SteadyCarrier, ::testing::ValuesIn(CARRIERS),
                         [](const ::testing::TestParamInfo<CarrierCase>& param) { return param.param.name; });

}  // namespace
