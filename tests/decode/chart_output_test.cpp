// What writing a chart out leaves when the writer is killed in the middle, and
// the name a chart kept for another try keeps.
#include "decode/chart_output.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/fax_standard.hpp"
#include "decode/decode_run.hpp"
#include "support/png_read.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;
using namespace decode;

constexpr int CHART_WIDTH = 2048;
constexpr int CHART_LINES = 1200;
constexpr int KILLS = 40;

// A chart of noise, which compresses slowly: its write is long enough to be cut anywhere.
ChartToWrite noisy_chart(uint32_t seed) {
    ChartToWrite chart;
    chart.number = 1;
    chart.width = CHART_WIDTH;
    chart.lines.timing.lines = CHART_LINES;
    std::mt19937 noise(seed);
    chart.grays.resize(static_cast<size_t>(CHART_WIDTH) * CHART_LINES);
    for (uint8_t& gray : chart.grays) {
        gray = static_cast<uint8_t>(noise());
    }
    return chart;
}

int lines_in(const std::string& path) {
    int width = 0;
    int height = 0;
    read_gray_png(path, width, height);
    return height;
}

class ChartOutput : public ::testing::Test {
protected:
    std::string dir() const { return drive.dir().string(); }
    // Writes the chart in a process of its own, killed after `delay` unless it is done by then.
    void write_in_child(const ChartToWrite& chart, std::chrono::microseconds delay) const {
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            DecodeOptions options;
            options.out_dir = dir();
            ChartToWrite copy = chart;
            _exit(write_chart_out(options, air_clock("file:/archive/rec.wav", 0), copy) ? 0 : 1);
        }
        const auto deadline = std::chrono::steady_clock::now() + delay;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    TempDrive drive;
};

TEST_F(ChartOutput, AWriterKilledAnywhereLeavesNoFileOfTheChartsNameButAWholeChart) {
    const ChartToWrite chart = noisy_chart(7);
    const auto began = std::chrono::steady_clock::now();
    write_in_child(chart, std::chrono::seconds(60));
    const auto one_write = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_EQ(lines_in(dir() + "/rec.png"), CHART_LINES);
    fs::remove(dir() + "/rec.png");

    std::mt19937 moments(11);
    std::uniform_int_distribution<long> moment(0, one_write.count());
    for (int kill = 0; kill < KILLS; ++kill) {
        write_in_child(chart, std::chrono::microseconds(moment(moments)));
        for (const std::string& name : files_in(dir())) {
            if (name.starts_with(".")) {
                continue;  // a temporary, for the next write to remove
            }
            EXPECT_EQ(lines_in(dir() + "/" + name), CHART_LINES) << name << " after kill " << kill;
            fs::remove(dir() + "/" + name);
        }
    }
    write_in_child(chart, std::chrono::seconds(60));
    EXPECT_EQ(files_in(dir()), std::vector<std::string>{"rec.png"}) << "the next write removes what the kills left";
}

// Standard input is named by the clock when it is read faster than the air;
// a chart that waits for room must not take a new name at each try.
TEST_F(ChartOutput, AChartTriedAgainKeepsTheNameOfItsFirstTry) {
    ChartToWrite chart = noisy_chart(3);
    chart.chart.start = 3600 * PIT_CLOCK;
    DecodeOptions options;
    options.out_dir = dir() + "/not-yet";
    const AirClock clock = air_clock("file:-", 0);
    ASSERT_FALSE(write_chart_out(options, clock, chart));
    const size_t named = chart.reason.find(options.out_dir);
    ASSERT_NE(named, std::string::npos) << chart.reason;
    const std::string first_name = chart.reason.substr(named + options.out_dir.size() + 1, 19);

    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == second) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fs::create_directory(options.out_dir);
    ASSERT_TRUE(write_chart_out(options, clock, chart)) << chart.reason;
    EXPECT_EQ(files_in(options.out_dir), std::vector<std::string>{first_name});
}

}  // namespace
