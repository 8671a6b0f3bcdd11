// Listening on with --keep-going and no speed given, through a recording of
// two transmissions: a fax whose carrier dropped mid-picture, noise, then a
// clean fax. Each chart comes out as it does from its own recording.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "support/case_names.hpp"
#include "support/program_run.hpp"
#include "support/seeded_chart.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

namespace {

using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;

struct Sent {
    uint64_t seed;
    uint16_t lpm;
    int lines;
    bool under_way;  // tuned in mid-picture: no tone, no phasing
};

demo::Transmission transmission_of(const Sent& s) {
    demo::Transmission t;
    t.picture = seeded_chart(s.seed, {640, s.lines});
    t.lpm = s.lpm;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    t.noise_seed = s.seed;
    if (s.under_way) {
        t.begin = {DemoPart::chart, 3};
    }
    return t;
}

// Each chart's report, from its lines on: "138 lines, 120 lpm (found from the picture)".
std::vector<std::string> charts_told(const std::string& err) {
    static const std::regex told("chart \\d+: .*?(\\d+ lines, \\d+ lpm \\(found from [a-z ]+\\))");
    std::vector<std::string> charts;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), told); it != std::sregex_iterator(); ++it) {
        charts.push_back((*it)[1]);
    }
    return charts;
}

std::vector<std::string> decoded(const std::vector<float>& audio, const TempDrive& drive, const std::string& name) {
    const auto wav = drive.dir() / (name + ".wav");
    write_wav(wav, RATE_HZ, audio);
    const auto out = drive.dir() / name;
    const RunResult run = run_program({"decode", wav.string(), "--keep-going", "--out-dir", out.string()}, "");
    const std::vector<std::string> charts = charts_told(run.err);
    EXPECT_EQ(run.exit_status, charts.empty() ? 1 : 0) << run.err;  // 1: no fax found
    return charts;
}

struct TwoCase {
    const char* name;
    Sent clipped;
    double clipped_after_seconds;
    Sent next;
};

void PrintTo(const TwoCase& c, std::ostream* out) { *out << c.name; }

class DecodeAfterClippedChart : public ::testing::TestWithParam<TwoCase> {};

TEST_P(DecodeAfterClippedChart, TheNextChartIsAsAlone) {
    const TwoCase& c = GetParam();
    demo::Transmission first = transmission_of(c.clipped);
    first.end = demo::Moment{DemoPart::chart, c.clipped_after_seconds};
    first.after = {{DemoPart::noise, 15}};
    demo::Transmission second = transmission_of(c.next);
    second.before = {{DemoPart::noise, 3}};
    second.after = {{DemoPart::noise, 5}};
    TempDrive drive;
    const std::vector<float> alone_audio = listening::recording_of(second);
    const std::vector<std::string> alone = decoded(alone_audio, drive, "alone");
    ASSERT_EQ(alone.size(), 1u);
    std::vector<float> audio = listening::recording_of(first);
    std::vector<std::string> each = decoded(audio, drive, "first");
    each.push_back(alone.front());
    listening::append(audio, alone_audio);
    EXPECT_EQ(decoded(audio, drive, "both"), each);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, DecodeAfterClippedChart,
    ::testing::Values(TwoCase{"clipped_180_then_120_under_way", {13, 180, 300, true}, 40, {14, 120, 140, true}},
                      TwoCase{"clipped_240_then_120_under_way", {23, 240, 300, true}, 30, {24, 120, 140, true}},
                      TwoCase{"clipped_phased_120_then_180_under_way", {33, 120, 200, false}, 40, {34, 180, 200, true}},
                      TwoCase{"clipped_180_then_phased_120", {43, 180, 300, true}, 35, {44, 120, 140, false}}),
    NamedByPrintTo());

}  // namespace
