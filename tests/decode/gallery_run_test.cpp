// The decoder keeping a gallery and running batches again: charts from
// recordings and from a stream, each page made from what the directory holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "decode/decode_run.hpp"
#include "decode/gallery_material.hpp"
#include "support/png_read.hpp"
#include "support/program_run.hpp"
#include "support/small_file_system.hpp"

namespace {

namespace fs = std::filesystem;

// The links of the page's list of every chart, in its order.
std::vector<std::string> every_chart_on(const std::string& html) {
    std::vector<std::string> links;
    const size_t every = html.find("<section id=\"all\">");
    const std::regex link("<a href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin() + static_cast<std::ptrdiff_t>(std::min(every, html.size())),
                                        html.end(), link);
         it != std::sregex_iterator(); ++it) {
        links.push_back((*it)[1]);
    }
    return links;
}

// Each file's time of writing, to tell a file written again from one left alone.
std::vector<fs::file_time_type> written_times(const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<fs::file_time_type> times;
    for (const std::string& name : names) {
        times.push_back(fs::last_write_time(dir / name));
    }
    return times;
}

class GalleryRun : public DecodeRun {
protected:
    // A station's morning in recordings named with their UTC start as a web receiver names them,
    // a recording of quiet air, and the station's schedule.
    void record_a_morning() {
        record_station_morning(drive.dir() / "rec");
        write_schedule(path("schedule.txt"));
    }
    RunResult decode_morning(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {path("rec"), "--out-dir", path("out"), "--gallery", "--schedule",
                                         path("schedule.txt"), "-j", "2"};
        args.insert(args.end(), more.begin(), more.end());
        return decode(args, {"--width", "640"});
    }
};

TEST_F(GalleryRun, ABatchRunTwiceWritesEachChartOnce) {
    record_a_morning();
    const RunResult first = decode_morning();
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const std::vector<std::string> charts = chart_files_in(path("out"));
    ASSERT_EQ(charts.size(), MORNING_CHARTS) << first.err;
    EXPECT_NE(first.err.find("no fax found in file:" + path("rec/" + std::string(QUIET_RECORDING))), std::string::npos)
        << first.err;
    EXPECT_EQ(first.err.find("failed"), std::string::npos) << first.err;
    const auto times = written_times(path("out"), charts);

    const RunResult second = decode_morning();
    ASSERT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(chart_files_in(path("out")), charts);
    EXPECT_EQ(written_times(path("out"), charts), times);
    EXPECT_EQ(count_of(second.err, ": skipped, its charts are in "), MORNING_RECORDINGS_WITH_FAX) << second.err;
    EXPECT_EQ(count_of(second.err, "chart 1: "), 0) << second.err;
    // Quiet air leaves no chart to tell it by: it is listened to again, and is no failure again.
    EXPECT_EQ(count_of(second.err, "no fax found"), 1) << second.err;

    // --again decodes everything anew; the charts there stay, the new ones beside them.
    const RunResult again = decode_morning({"--again"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(chart_files_in(path("out")).size(), 2 * MORNING_CHARTS) << again.err;
    EXPECT_EQ(written_times(path("out"), charts), times);
}

// A batch stopped before the end of a recording: that recording is not done, whether a chart
// was coming in or not, and the next run decodes it again; then it is done.
TEST_F(GalleryRun, ARecordingCutShortByAnInterruptIsDecodedAgain) {
    record_a_morning();
    record_long_recording(path("rec/long.wav"), 6);
    const std::string err = path("err");
    const std::string command = "(" + std::string(ZELKORA_BINARY) + " decode " + shell_quoted(path("rec")) +
                                " -j 8 --width 640 --out-dir " + shell_quoted(path("out")) + " --drive " +
                                shell_quoted(drive.dir().string()) + " 2>" + shell_quoted(err) +
                                " & pid=$!; for i in $(seq 600); do grep -q 'long.wav: chart 2:' " + shell_quoted(err) +
                                " && break; sleep 0.02; done; kill -TERM $pid; wait $pid)";
    std::system(command.c_str());
    const std::string first = contents(err);
    if (first.find("long.wav was interrupted before its end") == std::string::npos ||
        count_of(first, " was interrupted before its end") != 1) {
        GTEST_SKIP() << "the interrupt did not come while the long recording was read, the others done:\n" << first;
    }
    EXPECT_EQ(contents(path("out/unfinished-recordings.txt")), "long.wav\n");
    const RunResult again = decode_morning();
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(count_of(again.err, ": skipped, its charts are in "), MORNING_RECORDINGS_WITH_FAX) << again.err;
    // As many charts as the recording gives read alone, to its end.
    const RunResult alone = decode({path("rec/long.wav"), "--out-dir", path("alone"), "--width", "640"});
    const int charts = count_of(alone.err, "chart ");
    EXPECT_GE(charts, 2) << alone.err;
    EXPECT_EQ(count_of(again.err, "long.wav: chart "), charts) << again.err;
    EXPECT_FALSE(fs::exists(path("out/unfinished-recordings.txt")));
    EXPECT_EQ(count_of(decode_morning().err, ": skipped, its charts are in "), MORNING_RECORDINGS_WITH_FAX + 1);
}

TEST_F(GalleryRun, OnlyRecordingsThatCannotBeReadOrWrittenCountAsFailed) {
    record_a_morning();
    std::ofstream(path("rec/torn.wav")) << "not audio";
    const RunResult run = decode_morning();
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("1 of " + std::to_string(MORNING_RECORDINGS_WITH_FAX + 2) + " recordings failed"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(chart_files_in(path("out")).size(), MORNING_CHARTS) << run.err;
}

// On a full disk every recording with a chart to write fails, the one of quiet air does not, nor the page.
TEST_F(GalleryRun, OnAFullDiskTheRecordingsWhoseChartsCannotBeWrittenFail) {
    const SmallFileSystem disk{drive.dir() / "disk", "size=4m"};
    if (!disk.mounted()) {
        GTEST_SKIP() << SmallFileSystem::NOT_MOUNTED;
    }
    record_a_morning();
    fs::create_directory(path("disk/out"));
    disk.fill_up();
    const RunResult run = decode({path("rec"), "--out-dir", path("disk/out"), "--gallery", "--width", "640"});
    EXPECT_EQ(run.exit_status, MORNING_RECORDINGS_WITH_FAX) << run.err;
    EXPECT_NE(run.err.find(std::to_string(MORNING_RECORDINGS_WITH_FAX) + " of " +
                           std::to_string(MORNING_RECORDINGS_WITH_FAX + 1) + " recordings failed"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("cannot write " + path("disk/out/index.html") + ": No space left on device"), std::string::npos)
        << run.err;
    EXPECT_EQ(chart_files_in(path("disk/out")), std::vector<std::string>{}) << run.err;
}

TEST_F(GalleryRun, ThePageIsMadeFromWhatTheDirectoryHolds) {
    record_a_morning();
    ASSERT_EQ(decode_morning().exit_status, 0);
    const std::string page = contents(path("out/index.html"));
    const std::vector<std::string> shown = every_chart_on(page);
    EXPECT_EQ(shown.size(), MORNING_CHARTS) << page;
    for (const std::string& chart : chart_files_in(path("out"))) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), chart), shown.end()) << chart << "\n" << page;
        int width = 0;
        int height = 0;
        EXPECT_FALSE(read_gray_png(path("out/thumbs/" + chart), width, height).empty()) << chart;
        EXPECT_LE(width, 240) << chart;
    }
    EXPECT_NE(page.find(MISSED_BROADCAST), std::string::npos) << page;

    // As after a restart: the page and the thumbnails gone, a run that decodes nothing makes them again.
    fs::remove(path("out/index.html"));
    fs::remove_all(path("out/thumbs"));
    const RunResult rerun = decode_morning();
    ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
    const std::string again = contents(path("out/index.html"));
    EXPECT_EQ(every_chart_on(again), shown);
    EXPECT_EQ(again.substr(again.find("<section")), page.substr(page.find("<section")));
    EXPECT_EQ(files_in(path("out/thumbs")), chart_files_in(path("out")));
}

// A stream sent in two halves: while the second waits, the page shows the first as the chart coming in.
TEST_F(GalleryRun, AStreamsChartComingInIsShownUntilItIsWritten) {
    write_stream_halves(drive.dir(), "first.raw", "second.raw");
    const std::string out = path("out");
    const std::string wait_for_coming_in =
        // The picture is drawn before the page that shows it: wait for both.
        "for i in $(seq 300); do [ -e " + shell_quoted(out + "/in-progress.png") + " ] && grep -q in-progress.png " +
        shell_quoted(out + "/index.html") + " 2>/dev/null && break; sleep 0.1; done; " +
        "cp " + shell_quoted(out + "/index.html") + " " + shell_quoted(path("while.html")) + "; cp " +
        shell_quoted(out + "/in-progress.png") + " " + shell_quoted(path("while.png")) + "; ";
    const RunResult run = run_program_in_shell(
        {"decode", "stdin", "--rate", std::to_string(STREAM_RATE_HZ), "--lpm", "240", "--width", "640", "--gallery",
         "--out-dir", out, "--drive", drive.dir().string()},
        {"(cat " + shell_quoted(path("first.raw")) + "; " + wait_for_coming_in + "cat " +
             shell_quoted(path("second.raw")) + ") |",
         "", ""});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string live = contents(path("while.html"));
    EXPECT_NE(live.find("<meta http-equiv=\"refresh\""), std::string::npos) << live;
    EXPECT_NE(live.find("<img src=\"in-progress.png?"), std::string::npos) << live;
    int width = 0;
    int lines = 0;
    EXPECT_FALSE(read_gray_png(path("while.png"), width, lines).empty());
    EXPECT_EQ(width, 320);
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, STREAM_CHART_LINES);

    EXPECT_FALSE(fs::exists(out + "/in-progress.png"));
    const std::string ended = contents(out + "/index.html");
    EXPECT_EQ(ended.find("refresh"), std::string::npos) << ended;
    EXPECT_EQ(ended.find("in-progress"), std::string::npos) << ended;
    EXPECT_EQ(every_chart_on(ended).size(), 1u) << ended;
}

// Heard from 06:00 to past 06:11: the 06:01 broadcast never came, and the page says so as the decoder does.
TEST_F(GalleryRun, AStreamsPageShowsTheBroadcastsMissedThatTheDecoderTells) {
    write_stream_then_quiet(path("day.raw"), 11 * 60);
    std::ofstream(path("schedule.txt")) << "06:00 GYA Surface analysis\n06:01 GYA Wave forecast\n07:00 GYA Ice\n";
    const RunResult run = run_program_in_shell(
        {"decode", "stdin", "--rate", std::to_string(STREAM_RATE_HZ), "--start", "2027-01-01T06:00:00Z", "--schedule",
         path("schedule.txt"), "--width", "640", "--gallery", "--out-dir", path("out"), "--drive", drive.dir().string()},
        {"cat " + shell_quoted(path("day.raw")) + " |", "", ""});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(count_of(run.err, "zelkora decode: missed: "), 1) << run.err;
    EXPECT_NE(run.err.find("zelkora decode: missed: 06:01 GYA Wave forecast\n"), std::string::npos) << run.err;
    const std::string page = contents(path("out/index.html"));
    EXPECT_EQ(count_of(page, "<li class=\"missed\">"), 1) << page;
    EXPECT_NE(page.find("<li class=\"missed\">2027-01-01 06:01 GYA Wave forecast: no chart</li>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<span class=\"title\">GYA Surface analysis</span><span class=\"when\">2027-01-01 06:00 UTC"),
              std::string::npos)
        << page;
}

TEST_F(GalleryRun, AGalleryIsOfADirectoryNotOfOneFile) {
    const RunResult run = decode({"demo:240", "-o", path("one.png"), "--gallery"});
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find("--gallery shows the charts of a directory: give --out-dir"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(path("index.html")));
}

}  // namespace
