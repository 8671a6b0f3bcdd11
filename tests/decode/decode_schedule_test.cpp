// A station's recordings decoded as a receiving station keeps them: every
// chart of a recording, each named by the schedule's broadcast and timed in
// UTC from the recording's name, with what it is in its PNG's text chunks,
// read back by a tool of its own and set against the chart's line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/chart_listening.hpp"
#include "decode/decode_run.hpp"
#include "support/seeded_chart.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;
using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;
constexpr uint16_t LPM = 240;

demo::Transmission short_chart(uint64_t seed, uint16_t ioc) {
    demo::Transmission t;
    t.picture = seeded_chart(seed, {640, 120});
    t.lpm = LPM;
    t.ioc = ioc;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 20;
    t.stop_tone_seconds = 5;
    t.noise_seed = seed;
    t.snr_db = 30;
    t.before = {{DemoPart::noise, 2}};
    t.after = {{DemoPart::noise, 60}};
    return t;
}

// Two short charts, one after the other: the second at IOC 288.
std::vector<float> two_charts() {
    std::vector<float> audio = listening::recording_of(short_chart(5, demo::IOC_576));
    listening::append(audio, listening::recording_of(short_chart(6, demo::IOC_288)));
    return audio;
}

// Each chart's line of the decoder's report.
std::vector<std::string> chart_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("chart ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The text chunks of a PNG, read with Python's own zlib and struct, each chunk's CRC checked.
constexpr const char* PNG_TEXT_READER = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
at = 8
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0], 'bad CRC'
    at += 12 + length
    if kind == b'tEXt':
        key, value = body.split(b'\0', 1)
        value = value.decode('latin-1')
    elif kind == b'iTXt':
        key, rest = body.split(b'\0', 1)
        compressed, rest = rest[0], rest[2:]
        language, translated, value = rest.split(b'\0', 2)
        value = (zlib.decompress(value) if compressed else value).decode('utf-8')
    else:
        continue
    sys.stdout.buffer.write(key + b'\t' + value.encode('utf-8') + b'\n')
)";

class DecodeSchedule : public DecodeRun {
protected:
    bool python_reads() const { return std::system("python3 -c 'import zlib, struct' 2>/dev/null") == 0; }

    std::map<std::string, std::string> texts_of(const std::string& png) const {
        std::ofstream(path("read_png_text.py")) << PNG_TEXT_READER;
        const std::string command = "python3 " + shell_quoted(path("read_png_text.py")) + " " + shell_quoted(png) + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        EXPECT_EQ(pipe == nullptr ? -1 : pclose(pipe), 0) << out;
        std::map<std::string, std::string> texts;
        size_t at = 0;
        while (at < out.size()) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            const size_t tab = line.find('\t');
            EXPECT_NE(tab, std::string::npos) << line;
            EXPECT_FALSE(texts.contains(line.substr(0, tab))) << "twice: " << line;
            texts[line.substr(0, tab)] = line.substr(tab + 1);
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return texts;
    }

    void write_schedule(const std::string& text) const { std::ofstream(path("schedule.txt")) << text; }
};

TEST_F(DecodeSchedule, EveryChartOfARecordingUnlessFirst) {
    write_wav(path("two.wav"), RATE_HZ, two_charts());
    const RunResult every = decode({path("two.wav"), "--out-dir", path("every")});
    ASSERT_EQ(every.exit_status, 0) << every.err;
    EXPECT_EQ(files_in(path("every")), (std::vector<std::string>{"two-2.png", "two.png"})) << every.err;
    EXPECT_EQ(chart_lines(every.err).size(), 2u) << every.err;

    const RunResult first = decode({path("two.wav"), "--first", "--out-dir", path("first")});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(files_in(path("first")), std::vector<std::string>{"two.png"}) << first.err;

    // --keep-going is still taken, and says what is done anyway.
    const RunResult kept = decode({path("two.wav"), "--keep-going", "--out-dir", path("kept")});
    ASSERT_EQ(kept.exit_status, 0) << kept.err;
    EXPECT_EQ(files_in(path("kept")).size(), 2u) << kept.err;

    // -o names one file: one chart.
    const RunResult one = decode({path("two.wav"), "-o", path("one.png")});
    ASSERT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(chart_lines(one.err).size(), 1u) << one.err;
}

// The demo sends its chart over and over: listened to until --duration, or to the first chart.
TEST_F(DecodeSchedule, ALiveSourceIsListenedToUnlessFirst) {
    const RunResult on = decode({"demo:240", "--width", "640", "--duration", "600", "--out-dir", path("on")});
    ASSERT_EQ(on.exit_status, 0) << on.err;
    EXPECT_GE(chart_lines(on.err).size(), 2u) << on.err;
    const RunResult first = decode({"demo:240", "--width", "640", "--first", "--out-dir", path("first")});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(chart_lines(first.err).size(), 1u) << first.err;
    EXPECT_EQ(files_in(path("first")).size(), 1u) << first.err;
}

// The recording's name tells when it began: its charts take the broadcasts
// of that time, are named after them and timed in UTC.
TEST_F(DecodeSchedule, ChartsTakeTheirBroadcastsNameAndTellASpeedOtherThanTheSchedules) {
    const std::string name = "websdr_recording_2027-01-01T08_24_10Z_4610.0kHz";
    write_wav(path(name + ".wav"), RATE_HZ, two_charts());
    write_schedule(
        "# an example station\n"
        "08:22 XFA 120/576 Surface analysis\n"  // 2 minutes before the first chart, which comes at 240 lpm
        "08:28 XFA 240/576 Wave height\n"       // 2 minutes after the second, which comes at IOC 288
        "12:00 XFA 120/576 Sea ice\n");
    const RunResult run = decode({path(name + ".wav"), "--schedule", path("schedule.txt"), "--out-dir", path("charts")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> lines = chart_lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[0].find("start 2027-01-01 08:24:1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", broadcast XFA Surface analysis (the schedule expects 120/576), file "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(", broadcast XFA Wave height (the schedule expects 240/576), file "), std::string::npos)
        << lines[1];
    const std::vector<std::string> files = files_in(path("charts"));
    ASSERT_EQ(files.size(), 2u) << run.err;
    EXPECT_TRUE(files[0].starts_with("XFA_Surface_analysis_20270101-0824")) << files[0];
    EXPECT_TRUE(files[1].starts_with("XFA_Wave_height_20270101-082")) << files[1];
    // Sea ice is hours after the recording: not missed, only not yet due.
    EXPECT_EQ(run.err.find("missed"), std::string::npos) << run.err;

    const RunResult named = decode({path(name + ".wav"), "--schedule", path("schedule.txt"), "--name",
                                    "{date}/{station} {product} {lpm}-{ioc} #{chart}", "--out-dir", path("named")});
    ASSERT_EQ(named.exit_status, 0) << named.err;
    EXPECT_EQ(files_in(path("named")),
              (std::vector<std::string>{"20270101_XFA Surface_analysis 240-576 #1.png",
                                        "20270101_XFA Wave_height 240-288 #2.png"}));
}

TEST_F(DecodeSchedule, EachPngSaysWhatItsChartsLineSays) {
    if (!python_reads()) {
        GTEST_SKIP() << "python3 is not here to read the PNG's text chunks";
    }
    const std::string name = "kiwi_20270101T082410Z_4610000_usb";
    write_wav(path(name + ".wav"), RATE_HZ, two_charts());
    write_schedule("08:24 XFA 120/576 Surface analysis\n08:26 XFA 240/288 Pr\xc3\xa9vision\n");
    const RunResult run = decode({path(name + ".wav"), "--schedule", path("schedule.txt"), "--frequency", "4610",
                                  "--out-dir", path("charts")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> lines = chart_lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;

    static const std::regex parts(
        R"(^chart (\d+): start (\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d) UTC \(([^)]*)\), stop (\d\d:\d\d:\d\d) \([^)]*\), )"
        R"(\d+ lines, (\d+) lpm \([^)]*\), line start (.*), edges (\d+),(\d+) Hz, image_adjust (-?\d+) \((.*?)\), )"
        R"(broadcast (\S+) (.*?)( \(the schedule expects (\d+/\d+)\))?, file (.*)$)");
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, parts)) << line;
        const std::map<std::string, std::string> texts = texts_of(m[16]);
        const auto text = [&](const std::string& key) { return texts.contains(key) ? texts.at(key) : "(none)"; };
        EXPECT_EQ(text("zelkora:summary"), line);
        EXPECT_EQ(text("Software"), "zelkora");
        EXPECT_EQ(text("Source"), "file:" + path(name + ".wav"));
        EXPECT_EQ(text("zelkora:recording"), name + ".wav");
        EXPECT_EQ(text("zelkora:chart"), m[1].str());
        EXPECT_EQ(text("zelkora:start"), m[2].str() + "T" + m[3].str() + "Z");
        EXPECT_EQ(text("Creation Time"), m[2].str() + "T" + m[3].str().substr(0, 8) + "Z");
        EXPECT_EQ(text("zelkora:stop").substr(11, 8), m[5].str());
        EXPECT_EQ(text("zelkora:ioc"), m[4].str().ends_with("IOC 288") ? "288" : "576");
        EXPECT_EQ(text("zelkora:lpm"), m[6].str());
        EXPECT_EQ(text("zelkora:line-start"), m[7].str());
        EXPECT_EQ(text("zelkora:black-hz"), m[8].str());
        EXPECT_EQ(text("zelkora:white-hz"), m[9].str());
        EXPECT_EQ(text("zelkora:image-adjust"), m[10].str());
        EXPECT_EQ(text("zelkora:slant"), m[11].str());
        EXPECT_EQ(text("zelkora:station"), m[12].str());
        EXPECT_EQ(text("zelkora:product"), m[13].str());
        EXPECT_EQ(text("Title"), m[12].str() + " " + m[13].str());
        EXPECT_EQ(text("zelkora:schedule-lpm-ioc"), m[14].matched ? "expected " + m[15].str() : "(none)");
        EXPECT_EQ(text("zelkora:frequency-khz"), "4610");
    }
    // The second is the 240/288 that the schedule expects, with its product in UTF-8.
    EXPECT_NE(lines[1].find("broadcast XFA Pr\xc3\xa9vision, file "), std::string::npos) << lines[1];

    // Untimed and unscheduled: offsets into the recording, and nothing of a broadcast.
    write_wav(path("plain.wav"), RATE_HZ, listening::recording_of(short_chart(5, demo::IOC_576)));
    const RunResult plain = decode({path("plain.wav"), "--schedule", path("schedule.txt"), "--out-dir", path("plain")});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::map<std::string, std::string> texts = texts_of(path("plain/plain.png"));
    EXPECT_TRUE(texts.at("zelkora:start").starts_with("+")) << texts.at("zelkora:start");
    EXPECT_NEAR(std::stod(texts.at("zelkora:start").substr(1)), 2.0, 1.0);
    EXPECT_EQ(texts.at("Title"), "plain");
    for (const char* absent : {"Creation Time", "zelkora:station", "zelkora:product", "zelkora:frequency-khz",
                               "zelkora:schedule-lpm-ioc"}) {
        EXPECT_FALSE(texts.contains(absent)) << absent;
    }
}

TEST_F(DecodeSchedule, WhatCannotBeTakenIsSaidInOneLine) {
    write_schedule("08:24 XFA 120/576 Surface analysis\n\n# a comment\n8:60 XFA Wave height\n");
    struct Refusal {
        std::vector<std::string> args;
        std::string says;
    };
    const Refusal refusals[] = {
        {{"demo:240", "--schedule", path("schedule.txt")},
         "the schedule " + path("schedule.txt") + ", line 4: a broadcast begins with its UTC time as HH:MM"},
        {{"demo:240", "--schedule", path("absent.txt")}, "cannot read the schedule " + path("absent.txt")},
        {{"demo:240", "--start", "2027-01-01 08:24:10"}, "--start needs the UTC time as YYYY-MM-DDTHH:MM:SSZ"},
        {{"demo:240", "--name", "{station}_{prodcut}"}, "--name: no field {prodcut}: the fields are {station}"},
        {{"demo:240", "--frequency", "4610kHz"}, "--frequency needs the frequency in kHz"},
        {{"demo:240", "--first", "--keep-going"}, "--first stops after one chart"},
        {{"demo:240", "--name", "{station}", "-o", path("a.png")}, "-o names the chart's file"},
        {{path("a.wav"), path("b.wav"), "--start", "2027-01-01T08:24:10Z"}, "--start tells when one recording began"},
    };
    for (const Refusal& r : refusals) {
        const RunResult run = decode(r.args);
        EXPECT_EQ(run.exit_status, 2) << r.says;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_EQ(line_count(run.err), 1) << run.err;
    }
}

}  // namespace
