// Recordings with damaged headers, through the whole decoder: a seeded run of
// a few thousand WAV and FLAC files that say what they hold wrongly. Each ends
// in a clear failure or a picture: no crash, no hang, no partial chart.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "decode/decode_command.hpp"
#include "program_state.hpp"
#include "support/temp_drive.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t RATE_HZ = 8000;
constexpr int INPUTS_PER_FORMAT = 2000;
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

Bytes flac_of(const fs::path& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = RATE_HZ;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file != nullptr) {
        sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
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

// The decoder's messages go to /dev/null for the run: thousands of lines.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

int decode(const fs::path& recording, const fs::path& chart) {
    std::string args[] = {"zelkora", "decode", recording.string(), "-o", chart.string()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
    reset_program_state();
    return decode::decode_main(static_cast<int>(std::size(argv)), argv);
}

TEST(RecordingHeaders, DamagedOnesFailClearlyOrGiveAPicture) {
    TempDrive drive;
    const std::vector<float> samples = swinging_tone();
    write_wav(drive.dir() / "good.wav", RATE_HZ, samples);
    const struct {
        const char* format;
        Bytes good;
        uint32_t seed;
    } formats[] = {
        {"wav", contents(drive.dir() / "good.wav"), 23},
        {"flac", flac_of(drive.dir() / "good.flac", samples), 29},
    };
    const fs::path chart = drive.dir() / "chart.png";
    for (const auto& f : formats) {
        ASSERT_GT(f.good.size(), HEADER_BYTES) << f.format;
        HeaderDamage table(f.seed);
        int pictures = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int input = 0; input < INPUTS_PER_FORMAT; ++input) {
            const fs::path recording = drive.dir() / (std::string("damaged.") + f.format);
            write_bytes(recording, table.damage(f.good));
            fs::remove(chart);
            int status = 0;
            {
                const QuietStderr quiet;
                status = decode(recording, chart);
            }
            ASSERT_TRUE(status == 0 || status == 1 || status == 2) << f.format << " input " << input;
            EXPECT_EQ(fs::exists(chart), status == 0) << f.format << " input " << input;
            pictures += status == 0;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%d damaged %s files: %d pictures, the rest refused, in %.1f s\n", INPUTS_PER_FORMAT, f.format,
                    pictures, took.count());
        EXPECT_EQ(names_in(drive.dir()), (std::vector<std::string>{std::string("damaged.") + f.format, "good.flac",
                                                                    "good.wav"}))
            << "nothing left beside the recordings";
    }
    reset_program_state();
}

}  // namespace
