// Where a chart ends: at its stop tone, or where its fax signal ends (noise,
// silence, zeros, a carrier that drops), whatever comes after it; and noise
// alone is never a chart.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "decode/chart_check.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "support/case_names.hpp"
#include "support/chart_set.hpp"
#include "support/seeded_chart.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_file.hpp"

namespace {

using demo::DemoPart;
using demo::Gap;

constexpr int CHART_LINES = 120;  // a minute at 120 lines a minute
constexpr double LINE_SECONDS = 0.5;
constexpr uint32_t RATE_HZ = 8000;

// One way for a chart to end: what follows it, where the carrier drops if it does, and the reason
// the report must give in brackets. A stop tone of 0 seconds means that none is sent.
struct EndCase {
    const char* name;
    std::vector<Gap> after;
    std::optional<int> carrier_drops_at_line;
    double stop_tone_seconds;
    std::optional<double> snr_db;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndCase; without it a failing case would be shown as raw bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

demo::Transmission chart_then(const EndCase& c) {
    demo::Transmission t;
    t.picture = chart_named("line_art", {640, CHART_LINES}).picture;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 10;
    t.stop_tone_seconds = c.stop_tone_seconds;
    // Black is sent after a stop tone; without one, what the case puts after the chart follows the
    // last picture line directly.
    t.black_seconds = c.stop_tone_seconds > 0 ? 10 : 0;
    t.sample_rate_hz = RATE_HZ;
    t.snr_db = c.snr_db;
    t.after = c.after;
    if (c.carrier_drops_at_line) {
        t.end = demo::Moment{DemoPart::chart, *c.carrier_drops_at_line * LINE_SECONDS};
    }
    return t;
}

// The seconds of a "+H:MM:SS" offset after `label` in the report line.
std::optional<int> offset_after(const std::string& report, const std::string& label) {
    const size_t at = report.find(label + " +");
    unsigned hours = 0;
    unsigned minutes = 0;
    unsigned seconds = 0;
    // The 2 steps over the blank and the plus sign, so "stop +0:01:15" gives 75. A label that is
    // missing, or has no full time after it, gives nullopt, which stays apart from a true offset
    // of 0.
    if (at == std::string::npos ||
        std::sscanf(report.c_str() + at + label.size() + 2, "%u:%u:%u", &hours, &minutes, &seconds) != 3) {
        return std::nullopt;
    }
    return static_cast<int>(hours * 3600 + minutes * 60 + seconds);
}

class ChartEnd : public ::testing::TestWithParam<EndCase> {
protected:
    TempDrive drive;
};

// The chart holds its picture lines and none of what follows them, and the
// report says when and why it stopped.
TEST_P(ChartEnd, EndsWithinTwoLinesOfItsLastPictureLine) {
    const EndCase& c = GetParam();
    demo::DemoTransmitter transmitter(chart_then(c));
    const std::string wav = (drive.dir() / "chart.wav").string();
    write_transmission_wav(wav, transmitter);
    const std::string out = (drive.dir() / "chart.png").string();
    const RunResult run = run_program({"decode", wav, "--width", "640", "-o", out}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const int sent = c.carrier_drops_at_line.value_or(CHART_LINES);
    // Only the line count is used: without --levels 16 the grays are not those of the default
    // table.
    EXPECT_NEAR(read_decoded_chart(out).lines, sent, 2) << run.err;
    EXPECT_NE(run.err.find(std::string("(") + c.reason + ")"), std::string::npos) << run.err;
    const double last_line_ends = transmitter.line_start_sample(sent) / RATE_HZ;
    const std::optional<int> stop = offset_after(run.err, "stop");
    ASSERT_TRUE(stop) << run.err;
    EXPECT_NEAR(*stop, last_line_ends, 1.0) << run.err;
    EXPECT_EQ(offset_after(run.err, "start"), 0) << "the start tone begins the recording: " << run.err;
}

// Two seconds of noise run out before the signal is given up, so the reason there is the end of
// the input; the longer stretches of noise or zeros give a lost signal. With a stop tone the tone
// is the reason, though 30 s of noise come later.
INSTANTIATE_TEST_SUITE_P(
    Afterwards, ChartEnd,
    ::testing::Values(EndCase{"noise", {{DemoPart::noise, 30}}, std::nullopt, 0, std::nullopt, "signal lost"},
                      EndCase{"a_quiet_hiss", {{DemoPart::noise, 30, 60.0}}, std::nullopt, 0, std::nullopt,
                              "signal lost"},
                      EndCase{"zeros", {{DemoPart::zeros, 30}}, std::nullopt, 0, std::nullopt, "signal lost"},
                      EndCase{"noise_then_zeros", {{DemoPart::noise, 20}, {DemoPart::zeros, 30}}, std::nullopt, 0,
                              std::nullopt, "signal lost"},
                      EndCase{"a_moment_of_noise", {{DemoPart::noise, 2}}, std::nullopt, 0, std::nullopt,
                              "end of input"},
                      EndCase{"a_carrier_that_drops", {{DemoPart::noise, 30}}, 80, 0, std::nullopt, "signal lost"},
                      EndCase{"noise_after_a_noisy_chart", {{DemoPart::noise, 30}}, std::nullopt, 0, 10.0,
                              "signal lost"},
                      EndCase{"a_stop_tone", {{DemoPart::noise, 30}}, std::nullopt, 5, std::nullopt, "stop tone"}),
    NamedByPrintTo());

// A chart with no stop tone, and after it, where its carrier dropped, another
// station's steady carrier in the band for a minute and a half (or half a
// minute), then nothing. Or no carrier, on a chart whose lines are each one even gray: a
// picture that changes only from line to line is a picture still.
struct CarriedOnCase {
    const char* name;
    const char* drawing;
    uint64_t seed;
    double snr_db;
    std::optional<demo::Carrier> carrier_after;
    double carrier_seconds = 90;
    double offset_hz = 0;
};

void PrintTo(const CarriedOnCase& c, std::ostream* out) { *out << c.name; }

class ChartCarriedOn : public ::testing::TestWithParam<CarriedOnCase> {
protected:
    TempDrive drive;
};

TEST_P(ChartCarriedOn, EndsWhereItsOwnSignalEnds) {
    const CarriedOnCase& c = GetParam();
    demo::Transmission t;
    t.picture = chart_named(c.drawing, {640, CHART_LINES}).picture;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 10;
    t.stop_tone_seconds = 0;
    t.sample_rate_hz = RATE_HZ;
    t.snr_db = c.snr_db;
    t.noise_seed = c.seed;
    t.channel.offset_hz = c.offset_hz;
    demo::DemoTransmitter transmitter(t);
    std::vector<float> air = render_recording(transmitter);
    if (c.carrier_after) {
        demo::Transmission other;
        other.picture = {1, 1, {255}};
        other.sample_rate_hz = RATE_HZ;
        other.begin = {DemoPart::start_tone, 0.0};
        other.end = demo::Moment{DemoPart::start_tone, 0.0};
        other.noise_seed = c.seed + 1;
        other.before = {Gap(DemoPart::noise, c.carrier_seconds, c.snr_db)};
        other.channel.carrier = c.carrier_after;
        demo::DemoTransmitter carrier(other);
        const std::vector<float> tail = render_recording(carrier);
        air.insert(air.end(), tail.begin(), tail.end());
    }
    air.resize(air.size() + 30 * RATE_HZ, 0.0f);
    const std::string wav = (drive.dir() / "chart.wav").string();
    write_wav(wav, RATE_HZ, air);
    const std::string out = (drive.dir() / "chart.png").string();
    const RunResult run = run_program({"decode", wav, "--width", "640", "-o", out}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NEAR(read_decoded_chart(out).lines, CHART_LINES, 2) << run.err;
    EXPECT_NE(run.err.find("(signal lost)"), std::string::npos) << run.err;
    const std::optional<int> stop = offset_after(run.err, "stop");
    ASSERT_TRUE(stop) << run.err;
    EXPECT_NEAR(*stop, transmitter.line_start_sample(CHART_LINES) / RATE_HZ, 1.0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    NoStopTone, ChartCarriedOn,
    ::testing::Values(CarriedOnCase{"even_gray_lines", "gradient_vertical", 11, 22.0, std::nullopt},
                      CarriedOnCase{"even_gray_lines_in_noise", "gradient_vertical", 12, 15.0, std::nullopt},
                      CarriedOnCase{"blank_paper_mistuned_down", "few_dots", 18, 22.0, std::nullopt, 0, -60.0},
                      CarriedOnCase{"blank_paper_mistuned_up", "few_dots", 19, 22.0, std::nullopt, 0, 70.0},
                      CarriedOnCase{"a_carrier_near_white", "line_art", 13, 22.0, demo::Carrier{2258.0, -3.0}},
                      CarriedOnCase{"a_carrier_near_black", "line_art", 14, 22.0, demo::Carrier{1527.0, 0.0}},
                      CarriedOnCase{"a_carrier_near_black_that_drops", "line_art", 17, 22.0,
                                    demo::Carrier{1530.0, 0.0}, 30},
                      CarriedOnCase{"a_carrier_at_mid_gray", "line_art", 15, 25.0, demo::Carrier{1900.0, 2.0}},
                      CarriedOnCase{"a_carrier_after_even_grays", "gradient_vertical", 16, 22.0,
                                    demo::Carrier{1700.0, -2.0}}),
    NamedByPrintTo());

// Slow fading hides a chart for seconds at a time, now and then for longer
// than a burst of static would: the picture goes on after each fade.
struct FadedCase {
    const char* name;
    uint64_t seed;
    const char* fading;
    double snr_db;
};

void PrintTo(const FadedCase& c, std::ostream* out) { *out << c.name; }

constexpr int FADED_LINES = 240;  // four minutes at 60 lines a minute

class ChartThroughFades : public ::testing::TestWithParam<FadedCase> {
protected:
    TempDrive drive;
};

TEST_P(ChartThroughFades, IsOneChartOfEveryLine) {
    const FadedCase& c = GetParam();
    demo::Transmission t;
    t.picture = seeded_chart(c.seed, {640, FADED_LINES}, ChartFamily::coastline);
    t.lpm = 60;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 10;
    t.stop_tone_seconds = 0;
    t.sample_rate_hz = RATE_HZ;
    t.snr_db = c.snr_db;
    t.noise_seed = c.seed;
    t.channel.fading = demo::fading_named(c.fading);
    t.after = {{DemoPart::zeros, 30}};
    demo::DemoTransmitter transmitter(t);
    const std::string wav = (drive.dir() / "chart.wav").string();
    write_transmission_wav(wav, transmitter);
    const RunResult run = run_program({"decode", wav, "--width", "640", "--keep-going", "--out-dir", drive.dir().string()}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err.find("chart 2"), std::string::npos) << run.err;
    EXPECT_NEAR(read_decoded_chart((drive.dir() / "chart.png").string()).lines, FADED_LINES, 2) << run.err;
}

INSTANTIATE_TEST_SUITE_P(NoStopTone, ChartThroughFades,
                         ::testing::Values(FadedCase{"quiet_a", 21, "quiet", 20.0}, FadedCase{"quiet_b", 22, "quiet", 20.0},
                                           FadedCase{"quiet_c", 23, "quiet", 20.0}, FadedCase{"quiet_d", 52, "quiet", 20.0},
                                           FadedCase{"quiet_in_noise_a", 24, "quiet", 14.0},
                                           FadedCase{"quiet_in_noise_b", 25, "quiet", 14.0},
                                           FadedCase{"moderate_a", 26, "moderate", 20.0},
                                           FadedCase{"moderate_b", 27, "moderate", 20.0}),
                         NamedByPrintTo());

// --duration ends the listening in the middle of the picture: what came of it is kept.
TEST(ChartEndByTheUser, ADurationKeepsTheChartComingIn) {
    TempDrive drive;
    const EndCase c{"cut", {}, std::nullopt, 0, std::nullopt, "interrupted"};
    demo::DemoTransmitter transmitter(chart_then(c));
    const std::string wav = (drive.dir() / "chart.wav").string();
    write_transmission_wav(wav, transmitter);
    const std::string out = (drive.dir() / "chart.png").string();
    // 5 s of start tone, 10 s of phasing, then 30 s of the picture.
    const RunResult run = run_program({"decode", wav, "--width", "640", "-o", out, "--duration", "45"}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The 30 s of picture, at half a second a line, make 60 lines.
    EXPECT_NEAR(read_decoded_chart(out).lines, 60, 2) << run.err;
    EXPECT_NE(run.err.find("(interrupted)"), std::string::npos) << run.err;
}

TEST(ChartStart, AnHourOfNoiseIsNoChart) {
    TempDrive drive;
    demo::Transmission t;
    t.picture = chart_named("line_art", {640, 10}).picture;
    // The decoder refuses rates below 7000 Hz; at this one the hour takes 25.2 million samples.
    t.sample_rate_hz = 7000;
    t.before = {{DemoPart::noise, 3600}};
    // Ending at the first moment of the start tone leaves the noise alone in the recording; the
    // picture set above is not sent.
    t.end = demo::Moment{DemoPart::start_tone, 0};
    demo::DemoTransmitter transmitter(t);
    const std::string wav = (drive.dir() / "noise.wav").string();
    write_transmission_wav(wav, transmitter);
    const RunResult run = run_program({"decode", wav, "--keep-going", "--out-dir", drive.dir().string()}, "");
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("no fax found"), std::string::npos) << run.err;
}

}  // namespace
