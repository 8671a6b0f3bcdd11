// Datagrams sent faster than the decoder reads them overflow the socket's
// buffer: the decoder counts the ones the kernel dropped and says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "decode/chart_check.hpp"
#include "platform/signal/demo_transmitter.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;

// Four times the buffer the decoder asks for, sent in one go: the reader,
// busy with its detector, cannot empty the buffer as fast.
constexpr size_t BURST_BYTES = 16u << 20;
constexpr size_t DATAGRAM_BYTES = 8192;
constexpr int KILL_AFTER_S = 30;

bool udp_port_bound(uint16_t port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    return contents("/proc/net/udp").find(hex) != std::string::npos;
}

void wait_until(const std::function<bool()>& done, std::chrono::seconds longest) {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(DecodeUdpLoss, AnUnpacedBurstIsToldAsDatagramsLost) {
    TempDrive drive;
    const std::string err = (drive.dir() / "udp.err").string();
    const std::string pid_file = (drive.dir() / "decoder.pid").string();
    std::random_device random;
    const auto port = static_cast<uint16_t>(20000 + random() % 40000);
    ASSERT_FALSE(udp_port_bound(port)) << "port " << port << " is taken: run again";
    std::string command = shell_quoted(ZELKORA_BINARY);
    for (const std::string& arg : {std::string("decode"), "udp:" + std::to_string(port), std::string("--rate"),
                                   std::to_string(demo::DEMO_SAMPLE_RATE_HZ), std::string("--out-dir"),
                                   drive.dir().string(), std::string("--drive"), drive.dir().string()}) {
        command += " " + shell_quoted(arg);
    }
    const RunResult started = run_program_in_shell(
        {"--version"}, {"", "</dev/null",
                        "timeout -s KILL " + std::to_string(KILL_AFTER_S) + " " + command + " 2>" +
                            shell_quoted(err) + " </dev/null & echo $! >" + shell_quoted(pid_file)});
    ASSERT_EQ(started.exit_status, 0);
    wait_until([&] { return udp_port_bound(port); }, std::chrono::seconds(10));
    ASSERT_TRUE(udp_port_bound(port)) << contents(err);

    demo::DemoTransmitter transmitter(240, std::nullopt);
    const std::vector<uint8_t> chart = s16le(demo_parts(transmitter, {demo::DemoPart::start_tone,
                                                                      demo::DemoPart::phasing, demo::DemoPart::chart}));
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t sent = 0;
    for (size_t at = 0; sent < BURST_BYTES; at = (at + DATAGRAM_BYTES) % (chart.size() - DATAGRAM_BYTES)) {
        sendto(sender, &chart[at], DATAGRAM_BYTES, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        sent += DATAGRAM_BYTES;
    }
    close(sender);

    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string text = contents(pid_file);
    const std::string pid = text.substr(0, text.find('\n'));
    std::system(("kill -INT " + pid + " 2>/dev/null").c_str());
    wait_until([&] { return std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) != 0; },
               std::chrono::seconds(KILL_AFTER_S));
    const std::string said = contents(err);
    std::smatch told;
    ASSERT_TRUE(std::regex_search(said, told, std::regex("zelkora decode: ([0-9]+) datagrams were lost: [^\n]*raise")))
        << said;
    const unsigned long lost = std::stoul(told[1]);
    EXPECT_GT(lost, 0u) << said;
    EXPECT_LT(lost, BURST_BYTES / DATAGRAM_BYTES) << said;
}

}  // namespace
