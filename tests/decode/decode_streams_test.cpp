// The decoder on audio that comes as it comes: through a real pipe and a real
// UDP socket, stopped by a signal while its pipe stays open and silent, and on
// recordings whose header claims more than they hold.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "decode/chart_check.hpp"
#include "support/flac_file.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

using namespace demo;

namespace {

namespace fs = std::filesystem;

constexpr uint16_t LPM = 240;
// Enough for a whole chart to decode, and short of the second timeout(1)
// that kills a decoder which a signal did not stop.
constexpr int INTERRUPT_AFTER_S = 3;
constexpr int KILL_AFTER_S = 30;

class DecodeStreams : public ::testing::Test {
protected:
    void SetUp() override {
        DemoTransmitter transmitter(LPM, std::nullopt);
        transmission_ = demo_parts(transmitter, {DemoPart::start_tone, DemoPart::phasing, DemoPart::chart,
                                                 DemoPart::stop_tone});
        write_wav(path("sent.wav"), DEMO_SAMPLE_RATE_HZ, transmission_);
        write_bytes("sent.raw", s16le(transmission_));
    }

    std::string path(const std::string& name) const { return (drive.dir() / name).string(); }
    void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> decode_args(const std::string& source, const std::string& out,
                                         std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"decode", source, "--lpm", "240", "--width", "640", "-o", path(out),
                                         "--drive", drive.dir().string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The chart the recording gives read from its file.
    std::string file_chart() {
        const RunResult run = run_program(decode_args(path("sent.wav"), "file.png"), "");
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return picture_of(path("file.png"));
    }

    TempDrive drive;
    std::vector<float> transmission_;
};

TEST_F(DecodeStreams, APipeGivesTheChartTheFileGives) {
    const std::string expected = file_chart();
    ASSERT_FALSE(expected.empty());
    struct PipeCase {
        const char* what;
        std::string file;
        std::vector<std::string> options;
    };
    const PipeCase cases[] = {
        {"raw samples", "sent.raw", {"--rate", std::to_string(DEMO_SAMPLE_RATE_HZ)}},
        {"a WAV recording", "sent.wav", {}},
    };
    for (const PipeCase& c : cases) {
        for (const char* name : {"-", "stdin"}) {
            const RunResult run = run_program_in_shell(decode_args(name, "pipe.png", c.options),
                                                       {"cat " + shell_quoted(path(c.file)) + " |", "", ""});
            ASSERT_EQ(run.exit_status, 0) << c.what << ": " << run.err;
            EXPECT_NE(run.err.find(", 960 lines,"), std::string::npos) << run.err;
            EXPECT_TRUE(picture_of(path("pipe.png")) == expected) << c.what << " through " << name;
        }
    }
}

// The port the decoder listens on shows in the kernel's table of UDP sockets.
bool udp_port_bound(uint16_t port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        if (contents(table).find(hex) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(DecodeStreams, UdpDatagramsGiveTheChartTheFileGives) {
    const std::string expected = file_chart();
    std::random_device random;
    const auto port = static_cast<uint16_t>(20000 + random() % 40000);
    ASSERT_FALSE(udp_port_bound(port)) << "port " << port << " is taken: run again";
    // The decoder listens in the background until it is interrupted.
    const std::string pid_file = path("decoder.pid");
    std::string command = shell_quoted(ZELKORA_BINARY);
    for (const std::string& arg : decode_args("udp:" + std::to_string(port), "udp.png",
                                              {"--rate", std::to_string(DEMO_SAMPLE_RATE_HZ)})) {
        command += " " + shell_quoted(arg);
    }
    const RunResult started = run_program_in_shell(
        {"--version"}, {"", "</dev/null",
                        "timeout -s KILL " + std::to_string(KILL_AFTER_S) + " " + command + " 2>" +
                            shell_quoted(path("udp.err")) + " </dev/null & echo $! >" + shell_quoted(pid_file)});
    ASSERT_EQ(started.exit_status, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!udp_port_bound(port) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(udp_port_bound(port)) << contents(path("udp.err"));

    // A receiver sends on after the transmission: here the silence that lets the last stretch of it in.
    std::vector<float> sent = transmission_;
    sent.resize(sent.size() + 12 * DEMO_SAMPLE_RATE_HZ, 0.0f);
    const std::vector<uint8_t> bytes = s16le(sent);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr size_t DATAGRAM_BYTES = 1024;
    for (size_t at = 0; at < bytes.size(); at += DATAGRAM_BYTES) {
        sendto(sender, &bytes[at], std::min(DATAGRAM_BYTES, bytes.size() - at), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (at % (4 * DATAGRAM_BYTES) == 0) {
            // A receiver's pace, 180 times over: a loaded machine keeps up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    close(sender);
    const auto chart_due = std::chrono::steady_clock::now() + std::chrono::seconds(KILL_AFTER_S);
    while (contents(path("udp.err")).find("chart 1") == std::string::npos && std::chrono::steady_clock::now() < chart_due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = contents(pid_file);
    const std::string pid = text.substr(0, text.find('\n'));
    std::system(("kill -INT " + pid + " 2>/dev/null").c_str());
    const auto end_due = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) == 0 && std::chrono::steady_clock::now() < end_due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(contents(path("udp.err")).find(", 960 lines,"), std::string::npos) << contents(path("udp.err"));
    EXPECT_TRUE(picture_of(path("udp.png")) == expected);
}

// A pipe that stays open and sends nothing more: an interrupt or a
// termination ends the wait at once, keeps the chart that came, and ends the
// program. A decoder that went on waiting is killed, and fails the test.
TEST_F(DecodeStreams, ASignalEndsTheWaitOnASilentPipe) {
    const size_t third_of_chart = transmission_.size() * 2 / 3;
    write_bytes("part.raw", s16le(std::vector<float>(transmission_.begin(),
                                                     transmission_.begin() + static_cast<std::ptrdiff_t>(third_of_chart))));
    write_bytes("nothing.raw", {});
    struct SignalCase {
        const char* signal;
        const char* sent;
        int status;
        const char* says;
    };
    const SignalCase cases[] = {
        {"INT", "part.raw", 0, "chart 1"},
        {"TERM", "part.raw", 0, "chart 1"},
        {"TERM", "nothing.raw", 1, "no fax found"},
    };
    for (const SignalCase& c : cases) {
        const std::string fifo = path("fifo");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string writer = "{ cat " + shell_quoted(path(c.sent)) +
                                   "; exec sleep " + std::to_string(KILL_AFTER_S + 5) + "; } >" + shell_quoted(fifo) +
                                   " & writer=$!; ";
        const std::string wrappers = "timeout -s KILL " + std::to_string(KILL_AFTER_S) + " timeout -s " + c.signal +
                                     " " + std::to_string(INTERRUPT_AFTER_S);
        fs::remove(path("kept.png"));
        const RunResult run = run_program_in_shell(
            decode_args("-", "kept.png", {"--rate", std::to_string(DEMO_SAMPLE_RATE_HZ)}),
            {writer + wrappers, "<" + shell_quoted(fifo), "kill $writer"});
        // timeout(1) gives 124 for a program that ended on its signal.
        EXPECT_EQ(run.exit_status, 124) << c.signal << " " << c.sent << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.status == 0) {
            const DecodedChart chart = read_decoded_chart(path("kept.png"));
            EXPECT_GT(chart.lines, 100) << run.err;
            EXPECT_LT(chart.lines, 960) << run.err;
        }
    }
}

// A cut recording, or one whose header claims far more than it holds, gives
// the chart as far as its audio goes: no lines beyond, no time spent on audio
// that is not there.
TEST_F(DecodeStreams, DamagedHeadersEndTheChartWhereTheAudioEnds) {
    DemoTransmitter transmitter(LPM, std::nullopt);
    const size_t lead = demo_parts(transmitter, {DemoPart::start_tone, DemoPart::phasing}).size();
    const size_t half_chart = demo_parts(transmitter, {DemoPart::chart}).size() / 2;
    const std::vector<float> held(transmission_.begin(),
                                  transmission_.begin() + static_cast<std::ptrdiff_t>(lead + half_chart));
    const auto cut = [&](const std::string& whole, const std::string& name, size_t keep_bytes) {
        const std::string text = contents(path(whole));
        write_bytes(name, std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(keep_bytes)));
    };
    cut("sent.wav", "cut.wav", 44 + 2 * held.size());
    write_wav_frames(path("lying.wav"), DEMO_SAMPLE_RATE_HZ, 1, held, 0x7FFFFFF0);
    write_flac(path("sent.flac"), DEMO_SAMPLE_RATE_HZ, transmission_);
    // 42 bytes of header, then frames of 4096 samples in 8201 bytes each.
    const size_t flac_frames = held.size() / 4096;
    cut("sent.flac", "cut.flac", 42 + flac_frames * 8201 + 4000);
    write_flac(path("138-hours.flac"), DEMO_SAMPLE_RATE_HZ, held, uint64_t{138} * 3600 * DEMO_SAMPLE_RATE_HZ);
    struct DamageCase {
        const char* name;
        size_t samples;
    };
    const DamageCase cases[] = {
        {"cut.wav", held.size()},
        {"lying.wav", held.size()},
        {"cut.flac", flac_frames * 4096},
        {"138-hours.flac", held.size()},
    };
    for (const DamageCase& c : cases) {
        const RunResult run = run_program(decode_args(path(c.name), "chart.png"), "");
        ASSERT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
        const double picture_seconds = static_cast<double>(c.samples - lead) / DEMO_SAMPLE_RATE_HZ;
        const int lines_held = static_cast<int>(picture_seconds * LPM / 60);
        const DecodedChart chart = read_decoded_chart(path("chart.png"));
        EXPECT_NEAR(chart.lines, lines_held, 2) << c.name << ": " << run.err;
    }
}

// A recording with the fax on its right channel alone: found there, unless the
// left is asked for.
TEST_F(DecodeStreams, TheChannelThatCarriesTheFaxIsFound) {
    const std::string expected = file_chart();
    std::vector<float> right_only;
    for (const float s : transmission_) {
        right_only.insert(right_only.end(), {0.0f, s});
    }
    write_wav_frames(path("right.wav"), DEMO_SAMPLE_RATE_HZ, 2, right_only);
    struct ChannelCase {
        std::vector<std::string> options;
        int status;
    };
    const ChannelCase cases[] = {{{}, 0}, {{"--channel", "auto"}, 0}, {{"--channel", "2"}, 0}, {{"--channel", "1"}, 1}};
    for (const ChannelCase& c : cases) {
        fs::remove(path("right.png"));
        const RunResult run = run_program(decode_args(path("right.wav"), "right.png", c.options), "");
        EXPECT_EQ(run.exit_status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(picture_of(path("right.png")) == expected) << run.err;
        } else {
            EXPECT_NE(run.err.find("no fax found"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
