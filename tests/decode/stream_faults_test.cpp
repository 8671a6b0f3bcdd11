// The decoder on streams that misbehave: a named pipe nobody writes to, a
// closed or odd standard input, UDP that stays silent, odd-sized datagrams, a
// sender faster than the air, recordings one after another in one pipe. Each
// run has a deadline of its own: a decoder that would wait for ever is killed,
// and the test fails instead of stalling.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "decode/chart_check.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

using namespace demo;

namespace {

namespace fs = std::filesystem;

constexpr uint16_t LPM = 240;
// timeout(1) gives 124 for a program that ended on the signal it sent, and
// 137 for one it had to kill after.
constexpr int ENDED_ON_SIGNAL = 124;
constexpr int KILLED = 137;
constexpr int GRACE_S = 5;

// `timeout` sends the signal after `after_s`, and kills the program GRACE_S later.
std::string deadline(const std::string& signal, int after_s) {
    return "timeout -k " + std::to_string(GRACE_S) + " -s " + signal + " " + std::to_string(after_s);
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

uint16_t free_udp_port() {
    std::random_device random;
    for (;;) {
        const auto port = static_cast<uint16_t>(20000 + random() % 40000);
        if (!udp_port_bound(port)) {
            return port;
        }
    }
}

class StreamFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DemoTransmitter transmitter(LPM, std::nullopt);
        transmission_ = new std::vector<float>(demo_parts(
            transmitter, {DemoPart::start_tone, DemoPart::phasing, DemoPart::chart, DemoPart::stop_tone}));
    }
    static void TearDownTestSuite() {
        delete transmission_;
        transmission_ = nullptr;
    }
    void SetUp() override { write_wav(path("sent.wav"), DEMO_SAMPLE_RATE_HZ, *transmission_); }

    std::string path(const std::string& name) const { return (drive.dir() / name).string(); }
    void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> decode_args(std::vector<std::string> args) const {
        args.insert(args.begin(), "decode");
        args.insert(args.end(), {"--lpm", "240", "--width", "640", "--drive", drive.dir().string()});
        return args;
    }
    std::string file_chart() {
        const RunResult run = run_program(decode_args({path("sent.wav"), "-o", path("file.png")}), "");
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return picture_of(path("file.png"));
    }

    // The decoder listening on `port` in the background, its standard error in decoder.err.
    std::string start_listening(uint16_t port, const std::vector<std::string>& more) {
        std::string command = shell_quoted(ZELKORA_BINARY);
        for (const std::string& arg :
             decode_args({"udp:" + std::to_string(port), "--rate", std::to_string(DEMO_SAMPLE_RATE_HZ)})) {
            command += " " + shell_quoted(arg);
        }
        for (const std::string& arg : more) {
            command += " " + shell_quoted(arg);
        }
        const std::string pid_file = path("decoder.pid");
        const RunResult started = run_program_in_shell(
            {"--version"}, {"", "</dev/null",
                            "timeout -s KILL 60 " + command + " 2>" + shell_quoted(path("decoder.err")) +
                                " </dev/null & echo $! >" + shell_quoted(pid_file)});
        EXPECT_EQ(started.exit_status, 0);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!udp_port_bound(port) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(udp_port_bound(port)) << contents(path("decoder.err"));
        const std::string text = contents(pid_file);
        return text.substr(0, text.find('\n'));
    }
    // Waits up to `limit` for the decoder's standard error to say `says`.
    bool decoder_says(const std::string& says, std::chrono::seconds limit) const {
        const auto due = std::chrono::steady_clock::now() + limit;
        while (contents(path("decoder.err")).find(says) == std::string::npos) {
            if (std::chrono::steady_clock::now() > due) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    static void stop(const std::string& pid) {
        std::system(("kill -INT " + pid + " 2>/dev/null").c_str());
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) == 0 && std::chrono::steady_clock::now() < due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The pid is the time limit's: a decoder still running when it is killed would be left behind.
        std::system(("pkill -KILL -P " + pid + " 2>/dev/null; kill -KILL " + pid + " 2>/dev/null").c_str());
    }
    // Sends the samples in datagrams of `datagram_bytes`, and `odd_bytes` more
    // (when not 0) alone after the hundredth, `ahead` times faster than the air.
    static void send(uint16_t port, const std::vector<float>& samples, size_t datagram_bytes, size_t odd_bytes,
                     double ahead) {
        const std::vector<uint8_t> bytes = s16le(samples);
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto started = std::chrono::steady_clock::now();
        const double bytes_per_second = 2.0 * DEMO_SAMPLE_RATE_HZ * ahead;
        for (size_t at = 0, count = 0; at < bytes.size(); at += datagram_bytes, ++count) {
            sendto(sender, &bytes[at], std::min(datagram_bytes, bytes.size() - at), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (count == 100 && odd_bytes > 0) {
                const std::vector<uint8_t> odd(odd_bytes, 0x55);
                sendto(sender, odd.data(), odd.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            const auto due = started + std::chrono::duration<double>(static_cast<double>(at) / bytes_per_second);
            std::this_thread::sleep_until(due);
        }
        close(sender);
    }

    TempDrive drive;
    static std::vector<float>* transmission_;
};

std::vector<float>* StreamFaults::transmission_ = nullptr;

// A named pipe that nobody opens for writing: an interrupt or a termination
// ends the wait for the writer, alone, in a batch, and in the interactive program.
TEST_F(StreamFaults, ASignalEndsTheWaitForAWriter) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(path("out"));
    std::ofstream(path("wait.txt")) << "wait 20000\n";
    const std::vector<std::string> interactive = {"--headless", "--script", path("wait.txt"), "--input",
                                                  "file:" + fifo, "--drive", drive.dir().string()};
    struct WaitCase {
        const char* what;
        const char* signal;
        std::vector<std::string> args;
    };
    const WaitCase cases[] = {
        {"a pipe, interrupted", "INT", decode_args({fifo, "-o", path("x.png")})},
        {"a pipe, terminated", "TERM", decode_args({fifo, "-o", path("x.png")})},
        {"a pipe in a batch, terminated", "TERM", decode_args({path("sent.wav"), fifo, "--out-dir", path("out")})},
        {"a pipe in a batch, interrupted", "INT", decode_args({fifo, path("sent.wav"), "--out-dir", path("out")})},
        {"the interactive program, interrupted", "INT", interactive},
        {"the interactive program, terminated", "TERM", interactive},
    };
    for (const WaitCase& c : cases) {
        const RunResult run = run_program_in_shell(c.args, {deadline(c.signal, 2), "</dev/null", ""});
        EXPECT_EQ(run.exit_status, ENDED_ON_SIGNAL) << c.what << ": " << run.err;
    }
}

// Standard input that is closed, or a directory: the decoder says so at once.
TEST_F(StreamFaults, AnUnfitStandardInputIsNamed) {
    struct InputCase {
        std::string input;
        const char* says;
    };
    const InputCase cases[] = {
        {"<&-", "no standard input"},
        {"</", "standard input is a directory"},
    };
    for (const InputCase& c : cases) {
        const RunResult run =
            run_program_in_shell(decode_args({"-", "-o", path("x.png")}), {deadline("INT", 5), c.input, ""});
        EXPECT_NE(run.exit_status, 0) << c.input;
        EXPECT_NE(run.exit_status, ENDED_ON_SIGNAL) << c.input << ": " << run.err;
        EXPECT_NE(run.exit_status, KILLED) << c.input;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.input << ": " << run.err;
    }
}

// No datagram ever comes: the time still passes, as silence, and --duration runs out.
TEST_F(StreamFaults, SilentUdpRunsOutItsDuration) {
    const uint16_t port = free_udp_port();
    const RunResult run = run_program_in_shell(
        decode_args({"udp:" + std::to_string(port), "--duration", "2", "-o", path("x.png")}),
        {deadline("INT", 8), "</dev/null", ""});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("no fax found"), std::string::npos) << run.err;
}

// Recordings one after another in a pipe: each gives its chart, and a header
// whose data ends before the stream ends its recording there.
TEST_F(StreamFaults, RecordingsOneAfterAnotherInAPipe) {
    const size_t half = transmission_->size() / 2;
    const std::vector<float> first_half(transmission_->begin(),
                                        transmission_->begin() + static_cast<std::ptrdiff_t>(half));
    write_wav_frames(path("empty.wav"), DEMO_SAMPLE_RATE_HZ, 1, first_half, 0);
    write_wav_frames(path("short.wav"), DEMO_SAMPLE_RATE_HZ, 1, first_half, 2 * DEMO_SAMPLE_RATE_HZ);
    struct PipeCase {
        const char* name;
        std::string sent;
        size_t charts;
    };
    const PipeCase cases[] = {
        {"two_whole_recordings", shell_quoted(path("sent.wav")) + " " + shell_quoted(path("sent.wav")), 2},
        {"a_header_of_no_data", shell_quoted(path("empty.wav")), 0},
        {"a_header_of_less_data", shell_quoted(path("short.wav")), 0},
    };
    for (const PipeCase& c : cases) {
        const fs::path out = path(std::string("out-") + c.name);
        fs::create_directory(out);
        const RunResult run = run_program_in_shell(decode_args({"-", "--keep-going", "--out-dir", out.string()}),
                                                   {"cat " + c.sent + " | " + deadline("INT", 20), "", ""});
        EXPECT_NE(run.exit_status, ENDED_ON_SIGNAL) << c.name << ": " << run.err;
        EXPECT_NE(run.exit_status, KILLED) << c.name;
        size_t charts = 0;
        for (const auto& entry : fs::directory_iterator(out)) {
            const DecodedChart chart = read_decoded_chart(entry.path().string());
            EXPECT_GT(chart.lines, 900) << c.name << ": " << run.err;
            ++charts;
        }
        EXPECT_EQ(charts, c.charts) << c.name << ": " << run.err;
    }
}

// A datagram of one byte among datagrams of whole samples is dropped alone:
// the samples after it are read as they were sent.
TEST_F(StreamFaults, AnOddDatagramShiftsNothingAfterIt) {
    const std::string expected = file_chart();
    const uint16_t port = free_udp_port();
    const std::string pid = start_listening(port, {"-o", path("udp.png")});
    std::vector<float> sent = *transmission_;
    sent.resize(sent.size() + 12 * DEMO_SAMPLE_RATE_HZ, 0.0f);
    send(port, sent, 1024, 1, 180);
    EXPECT_TRUE(decoder_says("chart 1", std::chrono::seconds(30))) << contents(path("decoder.err"));
    stop(pid);
    EXPECT_NE(contents(path("decoder.err")).find(", 960 lines,"), std::string::npos) << contents(path("decoder.err"));
    EXPECT_TRUE(picture_of(path("udp.png")) == expected);
}

// A sender far ahead of the air that stops mid-chart: the decoder, behind
// with its backlog and then fed silence, ends the chart where its signal was
// lost or on the interrupt, before it has to be killed, and keeps the chart
// as far as it came.
TEST_F(StreamFaults, AnInterruptAfterASenderStopsMidChartKeepsTheChart) {
    const uint16_t port = free_udp_port();
    const std::vector<float> sent(transmission_->begin(),
                                  transmission_->begin() + static_cast<std::ptrdiff_t>(transmission_->size() * 3 / 5));
    std::thread sender([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!udp_port_bound(port) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        send(port, sent, 1024, 0, 180);
    });
    const RunResult run = run_program_in_shell(
        decode_args({"udp:" + std::to_string(port), "--rate", std::to_string(DEMO_SAMPLE_RATE_HZ), "-o",
                     path("cut.png")}),
        {deadline("INT", 6), "</dev/null", ""});
    sender.join();
    EXPECT_TRUE(run.exit_status == 0 || run.exit_status == ENDED_ON_SIGNAL) << run.exit_status << ": " << run.err;
    EXPECT_NE(run.err.find("chart 1"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(path("cut.png"))) << run.err;
}

// "YYYYMMDD-HHMMSS" as seconds since the epoch, UTC.
std::time_t name_time(const std::string& name) {
    std::tm parts{};
    if (std::sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
        return 0;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timegm(&parts);
}

// A sender forty times faster than the air that stops: the chart ends a few
// seconds after, and is named no later than the clock says.
TEST_F(StreamFaults, ASenderAheadOfTheAirEndsItsChartWhenItStops) {
    const uint16_t port = free_udp_port();
    fs::create_directory(path("out"));
    const std::string pid = start_listening(port, {"--out-dir", path("out")});
    send(port, *transmission_, 1024, 0, 40);
    EXPECT_TRUE(decoder_says("chart 1", std::chrono::seconds(10))) << contents(path("decoder.err"));
    const std::time_t written = std::time(nullptr);
    stop(pid);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path("out"))) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u) << contents(path("decoder.err"));
    EXPECT_GT(name_time(names[0]), 0) << names[0];
    EXPECT_LE(name_time(names[0]), written) << names[0];
}

}  // namespace
