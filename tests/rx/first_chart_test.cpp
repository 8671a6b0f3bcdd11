// The README's first chart, as the README writes it: its script and its
// command, taken from the README itself, run twice in one directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rx/received_chart.hpp"
#include "support/screen_check.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

std::string readme() {
    std::ifstream in(ZELKORA_README);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of the first fenced block after `heading`.
std::string block_after(const std::string& text, const std::string& heading) {
    const std::size_t at = text.find(heading);
    const std::size_t open = text.find("```\n", at == std::string::npos ? text.size() : at);
    if (open == std::string::npos) {
        return {};
    }
    const std::size_t start = open + 4;
    return text.substr(start, text.find("```", start) - start);
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

TEST(FirstChart, TheReadmesScriptGivesTheSameStraightChartTwiceInOneDirectory) {
    const std::string samples = ZELKORA_SAMPLES_DIR;
    if (!fs::exists(samples + "/gya-surface-prognosis-t96.wav")) {
        GTEST_SKIP() << "no recordings in " << samples;
    }
    const std::string text = readme();
    const std::string script = block_after(text, "The same run as a script, `chart.zks`");
    std::string command = block_after(text, "It counts from 0, so it runs on a drive of its own");
    ASSERT_NE(script.find("snap chart.png"), std::string::npos) << script;
    ASSERT_NE(command.find("build/zelkora"), std::string::npos) << command;
    replace_all(command, "build/zelkora", ZELKORA_BINARY);
    replace_all(command, "../shared/samples", samples);

    TempDrive used;  // where the user works: the same directory both times
    std::ofstream(used.dir() / "chart.zks") << script;
    std::vector<uint8_t> first;
    for (int run = 1; run <= 2; ++run) {
        const std::string shell = "cd '" + used.dir().string() + "' && {\n" + command + "\n} >/dev/null 2>&1";
        ASSERT_EQ(std::system(shell.c_str()), 0) << "run " << run << ": " << command;
        const Screen chart = load_screen((used.dir() / "chart.png").string());
        // The chart's rows above the part of the page still to come.
        const FrameLine frame_line = left_frame_line(chart.colours, 30, 120);
        std::printf("run %d: frame line at column %d, leans %d columns\n", run, frame_line.column,
                    frame_line.lean);
        EXPECT_LE(std::abs(frame_line.lean), 1) << "run " << run;
        if (run == 1) {
            first = chart.colours;
        } else {
            EXPECT_TRUE(chart.colours == first) << "the second run gives the chart of the first";
        }
    }
}

}  // namespace
