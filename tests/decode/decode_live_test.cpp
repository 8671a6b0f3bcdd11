// The sound card from end to end: transmissions played into a private
// PulseAudio server's null sink, as a receiver feeds a desktop's sound card,
// and `zelkora decode audio` listening to its monitor until Ctrl-C.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "support/chart_set.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;
using demo::DemoPart;

constexpr uint16_t LPM = 240;
constexpr int PICTURE_LINES = 80;  // 20 s at 240 lines a minute
constexpr double PHASING_SECONDS = 10;
constexpr uint32_t RATE_HZ = 11025;
constexpr int SKIPPED = 77;  // the shell's word for "no sound server here"
// An idle null sink sleeps in blocks of two seconds, and heeds the capture's
// wish for short buffers only when it next wakes: what is played before then
// reaches the monitor late. The decoder is given this long to be listening,
// on a machine that is busy with other tests too.
constexpr int SINK_WAKES_SECONDS = 5;
// A chart's start is when its first sample was on the air, to this ...
constexpr double START_WITHIN_SECONDS = 0.2;
// ... after the decoder's start of it: the first whole line of its lead-in,
// up to a line after the lead-in's first sample.
constexpr double LINE_SECONDS = 60.0 / LPM;
constexpr double HISS_BEFORE_SECONDS = 3;
// The report gives a start to the tenth below it.
constexpr double REPORTED_TO_SECONDS = 0.1;
// A chart is on disk this soon after its signal ends.
constexpr double WRITTEN_WITHIN_SECONDS = 5;

demo::Transmission short_transmission(const char* chart, std::vector<demo::Gap> after,
                                      std::vector<demo::Gap> before = {}) {
    demo::Transmission t;
    t.picture = chart_named(chart, {640, PICTURE_LINES}).picture;
    t.lpm = LPM;
    t.start_tone_seconds = 0;
    t.phasing_seconds = PHASING_SECONDS;
    t.stop_tone_seconds = 0;
    t.sample_rate_hz = RATE_HZ;
    t.before = std::move(before);
    t.after = std::move(after);
    return t;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

struct LiveRun {
    int status = -1;        // of the decoder after Ctrl-C
    double played_at = 0;   // wall-clock seconds when the recording began to play
    fs::file_time_type played_stamp;  // the same moment on the files' clock
    std::string report;     // the decoder's standard error
};

// Where in its recording a transmission's fax signal ends, in seconds: after
// its last part that is no gap.
double signal_end_seconds(const demo::DemoTransmitter& sent) {
    uint64_t end = 0;
    for (const demo::DemoSegment& segment : sent.recording()) {
        if (segment.part != DemoPart::noise && segment.part != DemoPart::zeros) {
            end = segment.end_sample;
        }
    }
    return static_cast<double>(end) / sent.sample_rate_hz();
}

// Starts a sound server of its own (own runtime directory, a null sink whose
// monitor is the default source), runs the decoder on the sound card, plays
// `wav` into the sink, waits `linger_seconds`, then sends Ctrl-C; each process
// is ended by its own id. nullopt where no server can start.
std::optional<LiveRun> decode_live(const fs::path& dir, const fs::path& wav, double linger_seconds,
                                   const std::string& play_for = "") {
    const fs::path runtime = dir / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string played = (dir / "played").string();
    const std::string status = (dir / "status").string();
    const std::string err = (dir / "err").string();
    const std::string play = "paplay -d zk " + quoted(wav.string());
    const std::string script =
        "export XDG_RUNTIME_DIR=" + quoted(runtime.string()) + "; unset PULSE_SERVER\n"
        "command -v pulseaudio >/dev/null && command -v paplay >/dev/null || exit 77\n"
        "pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm --load=module-native-protocol-unix "
        "--load='module-null-sink sink_name=zk' >/dev/null 2>&1 & server=$!\n"
        "trap 'kill $server $decoder 2>/dev/null' EXIT; trap 'exit 1' INT TERM HUP\n"
        "for i in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done\n"
        "if ! pactl info >/dev/null 2>&1; then exit 77; fi\n"
        "pactl set-default-source zk.monitor; pactl set-default-sink zk\n"
        "SDL_AUDIODRIVER=pulseaudio " + quoted(ZELKORA_BINARY) + " decode audio --keep-going --out-dir " +
        quoted((dir / "charts").string()) + " </dev/null 2>" + quoted(err) + " & decoder=$!\n"
        "sleep " + std::to_string(SINK_WAKES_SECONDS) + "\n"
        "date +%s.%N >" + quoted(played) + "\n" +
        (play_for.empty() ? play : "timeout -s INT " + play_for + " " + play) + "\n"
        "sleep " + std::to_string(linger_seconds) + "\n"
        "kill -INT $decoder; wait $decoder; echo $? >" + quoted(status) + "\n"
        "kill $server; wait $server\n"
        "trap - EXIT\n"
        "exit 0\n";
    const fs::path script_path = dir / "live.sh";
    std::ofstream(script_path) << script;
    const int shell = std::system(("bash " + quoted(script_path.string()) + " >/dev/null 2>&1").c_str());
    if (WIFEXITED(shell) && WEXITSTATUS(shell) == SKIPPED) {
        return std::nullopt;
    }
    LiveRun run;
    const std::string code = contents(status);
    run.status = code.empty() ? -1 : std::stoi(code);
    run.played_at = std::stod(contents(played).empty() ? "0" : contents(played));
    std::error_code no_stamp;
    run.played_stamp = fs::last_write_time(played, no_stamp);
    run.report = contents(err);
    return run;
}

struct ReportedChart {
    double start = 0;  // wall-clock seconds
    std::string stop_reason;
    int lines = 0;
    std::string file;
};

std::vector<ReportedChart> charts_in(const std::string& report) {
    std::vector<ReportedChart> charts;
    const std::regex line(
        R"(chart \d+: start (\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)\.(\d) UTC \([^)]*\), stop [^ ]+ \(([^)]*)\), (\d+) lines.*file ([^,\n]+))");
    for (std::sregex_iterator it(report.begin(), report.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        std::tm when{};
        when.tm_year = std::stoi(m[1]) - 1900;
        when.tm_mon = std::stoi(m[2]) - 1;
        when.tm_mday = std::stoi(m[3]);
        when.tm_hour = std::stoi(m[4]);
        when.tm_min = std::stoi(m[5]);
        when.tm_sec = std::stoi(m[6]);
        charts.push_back({static_cast<double>(timegm(&when)) + std::stoi(m[7]) / 10.0, m[8], std::stoi(m[9]), m[10]});
    }
    return charts;
}

class DecodeLive : public ::testing::Test {
protected:
    TempDrive drive;
};

// Hiss, as a receiver gives before a station comes on; two transmissions, 20 s
// of noise between them, then half a minute of zeros:
// two whole charts, none of the noise in them, each stamped with when its
// phasing was played, each ended as its signal ended and written soon after.
TEST_F(DecodeLive, TwoTransmissionsGiveTwoWholeChartsFromTheSoundCard) {
    demo::DemoTransmitter first(
        short_transmission("line_art", {{DemoPart::noise, 20}}, {{DemoPart::noise, HISS_BEFORE_SECONDS}}));
    demo::DemoTransmitter second(short_transmission("text", {{DemoPart::zeros, 30}}));
    std::vector<float> samples = render_recording(first);
    const double second_at = static_cast<double>(samples.size()) / RATE_HZ;
    const std::vector<float> rest = render_recording(second);
    samples.insert(samples.end(), rest.begin(), rest.end());
    const fs::path wav = drive.dir() / "air.wav";
    write_wav(wav, RATE_HZ, samples);

    fs::create_directory(drive.dir() / "from_file");
    const RunResult file = run_program(
        {"decode", wav.string(), "--keep-going", "--out-dir", (drive.dir() / "from_file").string()}, "");
    ASSERT_EQ(file.exit_status, 0) << file.err;
    std::regex file_lines(R"((\d+) lines)");
    std::vector<int> file_counts;
    for (std::sregex_iterator it(file.err.begin(), file.err.end(), file_lines), end; it != end; ++it) {
        file_counts.push_back(std::stoi((*it)[1]));
    }
    ASSERT_EQ(file_counts.size(), 2u) << file.err;

    const std::optional<LiveRun> run = decode_live(drive.dir(), wav, 2);
    if (!run) {
        GTEST_SKIP() << "no PulseAudio server can start here (pulseaudio and pulseaudio-utils, "
                        "which script/test installs)";
    }
    EXPECT_EQ(run->status, 0) << run->report;
    const std::vector<ReportedChart> charts = charts_in(run->report);
    ASSERT_EQ(charts.size(), 2u) << run->report;
    EXPECT_EQ(names_in(drive.dir() / "charts").size(), 2u) << run->report;
    const double phasing_at[] = {run->played_at + HISS_BEFORE_SECONDS, run->played_at + second_at};
    const double signal_end_at[] = {signal_end_seconds(first), second_at + signal_end_seconds(second)};
    for (size_t i = 0; i < charts.size(); ++i) {
        EXPECT_NEAR(charts[i].lines, file_counts[i], 2) << run->report;
        EXPECT_NEAR(charts[i].lines, PICTURE_LINES, 2) << "no noise lines: " << run->report;
        EXPECT_EQ(charts[i].stop_reason, "signal lost") << run->report;
        const double late_by = charts[i].start + REPORTED_TO_SECONDS / 2 - phasing_at[i];
        EXPECT_GE(late_by, -START_WITHIN_SECONDS) << run->report;
        EXPECT_LE(late_by, LINE_SECONDS + START_WITHIN_SECONDS) << run->report;
        EXPECT_EQ(read_decoded_chart(charts[i].file).lines, charts[i].lines) << run->report;
        const std::chrono::duration<double> written = fs::last_write_time(charts[i].file) - run->played_stamp;
        EXPECT_LE(written.count() - signal_end_at[i], WRITTEN_WITHIN_SECONDS)
            << "chart " << i + 1 << " written so long after its signal ended\n" << run->report;
    }
}

// Ctrl-C in the middle of a picture keeps what came of it.
TEST_F(DecodeLive, CtrlCKeepsTheChartComingIn) {
    demo::DemoTransmitter sent(short_transmission("line_art", {}));
    const fs::path wav = drive.dir() / "air.wav";
    write_wav(wav, RATE_HZ, render_recording(sent));
    const std::optional<LiveRun> run = decode_live(drive.dir(), wav, 0, "20");
    if (!run) {
        GTEST_SKIP() << "no PulseAudio server can start here (pulseaudio and pulseaudio-utils, "
                        "which script/test installs)";
    }
    EXPECT_EQ(run->status, 0) << run->report;
    const std::vector<ReportedChart> charts = charts_in(run->report);
    ASSERT_EQ(charts.size(), 1u) << run->report;
    EXPECT_EQ(charts[0].stop_reason, "interrupted") << run->report;
    // 10 s of the picture had been played: 40 lines, give or take the sound server's buffers.
    EXPECT_NEAR(charts[0].lines, 40, 6) << run->report;
}

}  // namespace
