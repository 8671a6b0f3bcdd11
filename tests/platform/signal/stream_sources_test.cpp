// Audio that comes as it comes: through a real named pipe and a real UDP
// socket, raw or with a recording's header, one channel of several; and
// recordings whose header claims more than they hold.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "platform/signal/private/raw_samples.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/flac_file.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t RATE_HZ = 8000;
constexpr Ticks START = 5 * PIT_CLOCK;
// A stream that never ends would hang a test: it gives up after this.
constexpr auto PATIENCE = std::chrono::seconds(20);

// A tone that steps between black and white, so that a shifted edge cannot pass for another.
std::vector<float> fax_tones(double seconds) {
    return fm_tone(RATE_HZ, seconds, [](size_t i) { return (i / 200) % 2 == 0 ? 1500.0 : 2300.0; });
}

// As a recorder stores them: 16-bit values.
std::vector<float> stored(const std::vector<float>& samples) {
    std::vector<float> out;
    for (const float s : samples) {
        out.push_back(static_cast<float>(pcm16(s)) / 32768.0f);
    }
    return out;
}

std::vector<uint8_t> raw_bytes(const std::vector<float>& samples, SampleFormat format) {
    std::vector<uint8_t> bytes;
    for (const float s : samples) {
        const auto value = static_cast<uint16_t>(std::lround(s * 32768.0f));
        switch (format) {
        case SampleFormat::s16le: bytes.insert(bytes.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); break;
        case SampleFormat::s16be: bytes.insert(bytes.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}); break;
        case SampleFormat::f32le:
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<uint8_t>(std::bit_cast<uint32_t>(s) >> (8 * i)));
            }
            break;
        case SampleFormat::u8: bytes.push_back(static_cast<uint8_t>(std::lround(s * 128.0f) + 128)); break;
        }
    }
    return bytes;
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every edge of a source from START on, however it comes.
std::vector<Ticks> all_edges(SignalSource& source) {
    source.set_running(true, START);
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    std::optional<Ticks> end = source.signal_end_after(START);
    while (!end && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        end = source.signal_end_after(START);
    }
    std::vector<Ticks> edges;
    if (end) {
        source.edges_until(*end + 1, edges);
    }
    return edges;
}

// A UDP source on a free port of localhost, and a socket that sends it datagrams.
class UdpLink {
public:
    UdpLink() {
        std::random_device random;
        std::string error;
        for (int attempt = 0; attempt < 10 && !source; ++attempt) {
            port_ = static_cast<uint16_t>(20000 + random() % 40000);
            source = open_signal_source("udp:" + std::to_string(port_), error, {}, Detector::receiver,
                                        {RATE_HZ, SampleFormat::s16le, 1, {}});
        }
        EXPECT_NE(source, nullptr) << error;
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port_);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpLink() { close(sender_); }
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    bool send(const uint8_t* bytes, size_t size) const {
        return sendto(sender_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) > 0;
    }

    std::unique_ptr<SignalSource> source;

private:
    uint16_t port_ = 0;
    int sender_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to_{};
};

class StreamSources : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelkora-streams-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file(const std::string& name) const { return dir_ / name; }

    // The edges of the mono recording the streams carry.
    std::vector<Ticks> reference_edges(const std::vector<float>& samples) {
        write_wav(file("reference.wav"), RATE_HZ, samples);
        std::string error;
        const auto source = make_file_source(file("reference.wav").string(), error);
        EXPECT_NE(source, nullptr) << error;
        return source ? all_edges(*source) : std::vector<Ticks>{};
    }

    fs::path dir_;
};

TEST(RawSamples, EachFormatGivesSamplesFromMinusOneToOne) {
    struct FormatCase {
        SampleFormat format;
        std::vector<uint8_t> bytes;
        std::vector<float> samples;
    };
    const FormatCase cases[] = {
        {SampleFormat::s16le, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40}, {-1.0f, 32767.0f / 32768, 0.5f}},
        {SampleFormat::s16be, {0x80, 0x00, 0x7F, 0xFF, 0xC0, 0x00}, {-1.0f, 32767.0f / 32768, -0.5f}},
        {SampleFormat::f32le, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}, {1.0f, -0.5f}},
        {SampleFormat::u8, {0x00, 0x80, 0xC0, 0xFF}, {-1.0f, 0.0f, 0.5f, 127.0f / 128}},
    };
    for (const FormatCase& c : cases) {
        std::vector<float> samples(c.samples.size());
        ASSERT_EQ(c.bytes.size(), samples.size() * sample_bytes(c.format));
        samples_from_bytes(c.format, c.bytes, samples);
        EXPECT_EQ(samples, c.samples) << static_cast<int>(c.format);
    }
    EXPECT_EQ(sample_format_named("s16be"), SampleFormat::s16be);
    EXPECT_EQ(sample_format_named("S16LE"), std::nullopt);
}

// Through a named pipe, as a program hands audio on: raw in any layout, or a
// recording with its header; the fax on one channel of two. Each gives the
// edges of the same recording read from a file.
TEST_F(StreamSources, APipeGivesTheEdgesOfTheRecording) {
    const std::vector<float> samples = stored(fax_tones(3.0));
    const std::vector<Ticks> reference = reference_edges(samples);
    ASSERT_GT(reference.size(), 10000u);
    std::vector<float> right_only;
    for (const float s : samples) {
        right_only.insert(right_only.end(), {0.0f, s});
    }
    write_wav_frames(file("stereo.wav"), RATE_HZ, 2, right_only);
    write_wav(file("mono.wav"), RATE_HZ, samples);
    struct PipeCase {
        const char* what;
        std::vector<uint8_t> bytes;
        AudioLayout layout;
    };
    const PipeCase cases[] = {
        {"raw s16le", raw_bytes(samples, SampleFormat::s16le), {RATE_HZ, SampleFormat::s16le, 1, {}}},
        {"raw s16be", raw_bytes(samples, SampleFormat::s16be), {RATE_HZ, SampleFormat::s16be, 1, {}}},
        {"raw f32le", raw_bytes(samples, SampleFormat::f32le), {RATE_HZ, SampleFormat::f32le, 1, {}}},
        {"raw stereo, the right channel found", raw_bytes(right_only, SampleFormat::s16le),
         {RATE_HZ, SampleFormat::s16le, 2, {}}},
        {"raw stereo, the right channel asked for", raw_bytes(right_only, SampleFormat::s16le),
         {RATE_HZ, SampleFormat::s16le, 2, 2}},
        {"WAV, its header over the layout", file_bytes(file("mono.wav")), {48000, SampleFormat::u8, 3, {}}},
        {"stereo WAV", file_bytes(file("stereo.wav")), {}},
    };
    for (const PipeCase& c : cases) {
        const fs::path pipe = file("pipe");
        fs::remove(pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // Written in pieces of odd sizes, so that frames are cut between reads.
        std::thread writer([&] {
            std::ofstream out(pipe, std::ios::binary);
            for (size_t at = 0; at < c.bytes.size(); at += 999) {
                out.write(reinterpret_cast<const char*>(&c.bytes[at]),
                          static_cast<std::streamsize>(std::min<size_t>(999, c.bytes.size() - at)));
                out.flush();
            }
        });
        std::string error;
        const auto source = open_signal_source("file:" + pipe.string(), error, {}, Detector::receiver, c.layout);
        ASSERT_NE(source, nullptr) << c.what << ": " << error;
        EXPECT_TRUE(source->live()) << c.what;
        EXPECT_EQ(all_edges(*source), reference) << c.what;
        writer.join();
    }
}

// Datagrams to a port on localhost, raw samples as receivers send them.
TEST_F(StreamSources, UdpDatagramsGiveTheEdgesOfTheRecording) {
    const std::vector<float> samples = stored(fax_tones(3.0));
    const std::vector<Ticks> reference = reference_edges(samples);
    const std::vector<uint8_t> bytes = raw_bytes(samples, SampleFormat::s16le);
    const UdpLink link;
    ASSERT_NE(link.source, nullptr);
    SignalSource* const source = link.source.get();
    source->set_running(true, START);
    constexpr size_t DATAGRAM_BYTES = 1024;
    for (size_t at = 0; at < bytes.size(); at += DATAGRAM_BYTES) {
        ASSERT_TRUE(link.send(&bytes[at], std::min(DATAGRAM_BYTES, bytes.size() - at)));
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a receiver's pace, faster
    }
    // Datagrams never end: the edges are in up to where the samples after them are.
    const Ticks last = START + tick_of_sample(samples.size() - 3, RATE_HZ) - 1;
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    while (source->available_until() < last && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<Ticks> edges;
    source->edges_until(last, edges);
    const std::vector<Ticks> expected(reference.begin(), std::upper_bound(reference.begin(), reference.end(), last));
    EXPECT_EQ(edges, expected);
    EXPECT_FALSE(source->signal_end_after(START));
}

// A sender that goes quiet leaves silence on the air: time goes on by the
// clock, so that a chart ends and a duration runs out.
TEST_F(StreamSources, AQuietSenderLetsTimeGoOn) {
    const UdpLink link;
    ASSERT_NE(link.source, nullptr);
    SignalSource* const source = link.source.get();
    source->set_running(true, START);
    const std::vector<uint8_t> bytes = raw_bytes(stored(fax_tones(0.25)), SampleFormat::s16le);
    ASSERT_TRUE(link.send(bytes.data(), bytes.size()));
    const Ticks later = START + 2 * PIT_CLOCK;
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    while (source->available_until() < later && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(source->available_until(), later);
    std::vector<Ticks> edges;
    source->edges_until(later, edges);
    ASSERT_FALSE(edges.empty());
    // The band-pass rings for a few milliseconds after the tone stops; then nothing.
    EXPECT_LT(edges.back(), START + PIT_CLOCK / 4 + PIT_CLOCK / 20) << "no edge in the silence";
}

TEST_F(StreamSources, WrongAddressesAndChannelsSayWhy) {
    write_wav_frames(file("stereo.wav"), RATE_HZ, 2, std::vector<float>(2000, 0.0f));
    struct FaultCase {
        std::string source_text;
        AudioLayout layout;
        std::string reason_part;
    };
    const FaultCase cases[] = {
        {"udp:0", {}, "udp:PORT"},
        {"udp:65536", {}, "udp:PORT"},
        {"udp:localhost:", {}, "udp:PORT"},
        {"udp:no.such.host.invalid:7355", {}, "no.such.host.invalid"},
        {"udp:7355", {4000, SampleFormat::s16le, 1, {}}, "below 7000 Hz"},
        {"udp:7355", {RATE_HZ, SampleFormat::s16le, 2, 3}, "channel 3"},
        {"file:" + file("stereo.wav").string(), {RATE_HZ, SampleFormat::s16le, 1, 3}, "channel 3"},
        {"file:" + dir_.string(), {}, "a directory"},
    };
    for (const FaultCase& c : cases) {
        std::string error;
        EXPECT_EQ(open_signal_source(c.source_text, error, {}, Detector::receiver, c.layout), nullptr) << c.source_text;
        EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A recording ends where its frames do, whatever its header claims: a cut
// file, or a count that lies, costs no time beyond the audio that is there.
TEST_F(StreamSources, RecordingsEndWhereTheirFramesEnd) {
    const std::vector<float> samples = stored(fax_tones(3.0));
    constexpr size_t HALF = 12000;
    const std::vector<float> half(samples.begin(), samples.begin() + HALF);
    const auto cut = [&](const fs::path& whole, const std::string& name, size_t keep_bytes) {
        std::vector<uint8_t> bytes = file_bytes(whole);
        bytes.resize(keep_bytes);
        std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    };
    write_wav(file("whole.wav"), RATE_HZ, samples);
    cut(file("whole.wav"), "cut.wav", 44 + 2 * HALF);
    write_wav_frames(file("lying.wav"), RATE_HZ, 1, half, 0x7FFFFFF0);
    write_wav_frames(file("unclosed.wav"), RATE_HZ, 1, half, 0xFFFFFFFF);
    write_flac(file("whole.flac"), RATE_HZ, samples);
    // 42 bytes of header, then frames of 4096 samples in 8201 bytes: cut in the fourth.
    cut(file("whole.flac"), "cut.flac", 42 + 3 * 8201 + 100);
    write_flac(file("138-hours.flac"), RATE_HZ, half, uint64_t{138} * 3600 * RATE_HZ);
    struct DamageCase {
        const char* name;
        size_t frames;
    };
    const DamageCase cases[] = {
        {"whole.wav", samples.size()},   {"cut.wav", HALF},       {"lying.wav", HALF},
        {"unclosed.wav", HALF},          {"whole.flac", samples.size()}, {"cut.flac", 3 * 4096},
        {"138-hours.flac", HALF},
    };
    for (const DamageCase& c : cases) {
        std::string error;
        const auto source = make_file_source(file(c.name).string(), error);
        ASSERT_NE(source, nullptr) << c.name << ": " << error;
        source->set_running(true, START);
        const Ticks end = START + tick_of_sample(c.frames - 1, RATE_HZ);
        EXPECT_EQ(source->signal_end_after(START), end) << c.name;
        std::vector<Ticks> edges;
        source->edges_until(end + PIT_CLOCK, edges);
        ASSERT_FALSE(edges.empty()) << c.name;
        EXPECT_LE(edges.back(), end) << c.name;
        EXPECT_GT(edges.back(), end - PIT_CLOCK / 100) << c.name;
        EXPECT_EQ(source->signal_end_after(START), end) << c.name;
    }
}

}  // namespace
