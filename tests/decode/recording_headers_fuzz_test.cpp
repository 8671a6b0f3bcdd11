// Recordings with damaged headers, through the whole decoder: a seeded run of
// a few thousand WAV and FLAC files that say what they hold wrongly. Each ends
// in a clear failure or a picture: no crash, no hang, no partial chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/decode_command.hpp"
#include "platform/host/private/quiet_stderr.hpp"
#include "program_state.hpp"
#include "support/flac_file.hpp"
#include "support/temp_drive.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t RATE_HZ = 8000;
// Where the header's fields are: WAV's RIFF, fmt and data chunk heads; FLAC's
// marker, STREAMINFO and the first frame's head.
constexpr size_t HEADER_BYTES = 64;

Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A second of black and white tones, as a fax would swing between them.
std::vector<float> swinging_tone() {
    return fm_tone(RATE_HZ, 1.0, [](size_t i) { return (i / 400) % 2 ? 1500.0 : 2300.0; });
}

// A short chart, sent as a station sends it: start tone, phasing, thirty lines
// of the test chart and the stop tone, some fifteen seconds in all.
std::vector<float> short_transmission() {
    demo::Transmission t;
    t.lines = 30;
    t.lpm = 240;
    t.start_tone_seconds = 2;
    t.phasing_seconds = 4;
    t.stop_tone_seconds = 2;
    t.sample_rate_hz = RATE_HZ;
    demo::DemoTransmitter transmitter(t);
    return render_recording(transmitter);
}

Bytes wav_of(const fs::path& path, const std::vector<float>& samples) {
    write_wav(path, RATE_HZ, samples);
    return contents(path);
}

Bytes flac_of(const fs::path& path, const std::vector<float>& samples) {
    write_flac(path, RATE_HZ, samples);
    return contents(path);
}

// The same damaged headers in every run.
class HeaderDamage {
public:
    explicit HeaderDamage(uint32_t seed) : random_(seed) {}

    Bytes damage(const Bytes& good) {
        Bytes bytes = good;
        const size_t header = std::min(HEADER_BYTES, bytes.size());
        switch (below(4)) {
            case 0:  // a few bytes of the header changed
                for (size_t n = 1 + below(6); n > 0; --n) {
                    bytes[below(header)] = byte();
                }
                break;
            case 1: {  // a length or a count claims the least or the most it can
                const size_t at = below(header - 3);
                const uint8_t fill = below(2) ? 0xFF : 0x00;
                std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 4), fill);
                break;
            }
            case 2:  // cut anywhere, the header too
                bytes.resize(below(bytes.size()));
                break;
            default:  // a header changed and the audio cut short
                bytes[below(header)] = byte();
                bytes.resize(header + below(bytes.size() - header));
                break;
        }
        return bytes;
    }

private:
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    uint8_t byte() { return static_cast<uint8_t>(below(256)); }
    std::mt19937 random_;
};

int decode(const fs::path& recording, const fs::path& chart) {
    std::string args[] = {"zelkora", "decode", recording.string(), "-o", chart.string()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
    reset_program_state();
    return decode::decode_main(static_cast<int>(std::size(argv)), argv);
}

// Most inputs damage a second of tones, which the decoder reads in a moment;
// some damage a whole short chart, so that pictures come out too.
TEST(RecordingHeaders, DamagedOnesFailClearlyOrGiveAPicture) {
    TempDrive drive;
    const std::vector<float> tone = swinging_tone();
    const std::vector<float> chart = short_transmission();
    const struct {
        const char* name;
        Bytes good;
        int inputs;
        uint32_t seed;
    } recordings[] = {
        {"tone.wav", wav_of(drive.dir() / "tone.wav", tone), 1800, 23},
        {"chart.wav", wav_of(drive.dir() / "chart.wav", chart), 200, 29},
        {"tone.flac", flac_of(drive.dir() / "tone.flac", tone), 1800, 31},
        {"chart.flac", flac_of(drive.dir() / "chart.flac", chart), 200, 37},
    };
    const std::vector<std::string> made = names_in(drive.dir());
    const fs::path png = drive.dir() / "out.png";
    for (const auto& r : recordings) {
        ASSERT_GT(r.good.size(), HEADER_BYTES) << r.name;
        HeaderDamage table(r.seed);
        int pictures = 0;
        const auto start = std::chrono::steady_clock::now();
        const fs::path damaged = drive.dir() / ("damaged-" + std::string(r.name));
        for (int input = 0; input < r.inputs; ++input) {
            write_bytes(damaged, table.damage(r.good));
            int status = 0;
            {
                const QuietStderr quiet;  // thousands of the decoder's lines
                status = decode(damaged, png);
            }
            ASSERT_TRUE(status == 0 || status == 1 || status == 2) << r.name << " input " << input;
            ASSERT_EQ(fs::exists(png), status == 0) << r.name << " input " << input << ": a chart only when decoded";
            pictures += status == 0;
            fs::remove(png);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%d damaged %s: %d pictures, the rest refused, in %.1f s\n", r.inputs, r.name, pictures,
                    took.count());
        fs::remove(damaged);
        EXPECT_EQ(names_in(drive.dir()), made) << "nothing is left beside the recordings";
    }
    reset_program_state();
}

}  // namespace
