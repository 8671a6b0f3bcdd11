#include "decode/gallery_material.hpp"

#include <algorithm>
#include <fstream>
#include <span>

#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_file.hpp"

namespace {

namespace fs = std::filesystem;
using demo::DemoPart;

constexpr uint32_t RATE_HZ = 8000;
constexpr uint16_t LPM = 240;
// A long recording's charts are long beside the air between them, where an interrupt cuts no chart.
constexpr int LONG_CHART_LINES = 480;

demo::Transmission transmission_of(uint64_t seed, int lines) {
    demo::Transmission t;
    t.picture = seeded_chart(seed, {640, lines});
    t.lpm = LPM;
    t.sample_rate_hz = RATE_HZ;
    t.start_tone_seconds = 5;
    t.phasing_seconds = 10;
    t.stop_tone_seconds = 5;
    t.snr_db = 24;
    t.noise_seed = seed;
    t.channel.offset_hz = 12;
    t.before = {demo::Gap(DemoPart::noise, 3)};
    t.after = {demo::Gap(DemoPart::noise, 3)};
    return t;
}

std::vector<float> sent(uint64_t seed, int lines) {
    demo::DemoTransmitter transmitter(transmission_of(seed, lines));
    return render_recording(transmitter);
}

void write_recording(const fs::path& path, const std::vector<uint64_t>& seeds, int lines = 80) {
    std::vector<float> samples;
    for (const uint64_t seed : seeds) {
        const std::vector<float> one = sent(seed, lines);
        samples.insert(samples.end(), one.begin(), one.end());
    }
    write_wav(path, RATE_HZ, samples);
}

// A receiver's hiss and nothing else.
std::vector<float> quiet_air(uint64_t seed, int seconds, uint32_t rate_hz = RATE_HZ) {
    std::vector<float> samples(static_cast<size_t>(seconds) * rate_hz);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (float& sample : samples) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        sample = 0.2f * (static_cast<float>(state >> 40) / static_cast<float>(1ull << 24) - 0.5f);
    }
    return samples;
}

void write_raw(const fs::path& path, std::span<const float> samples) {
    const std::vector<uint8_t> bytes = s16le(std::vector<float>(samples.begin(), samples.end()));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

const std::vector<std::string>& morning_titles() {
    static const std::vector<std::string> titles = {"GYA Ice", "GYA Surface analysis", "GYA Surface analysis",
                                                    "GYA Surface analysis"};
    return titles;
}

void record_station_morning(const fs::path& dir) {
    fs::create_directories(dir);
    write_recording(dir / "gya_2027-01-01T06_00_00Z_4610kHz.wav", {11});
    write_recording(dir / "gya_20270101T080000Z_4610kHz.wav", {12, 13});
    write_recording(dir / "gya_2027-01-01T09_00_00Z_4610kHz.wav", {14});
    write_wav(dir / QUIET_RECORDING, RATE_HZ, quiet_air(15, 40));
}

void record_long_recording(const fs::path& file, int charts) {
    std::vector<uint64_t> seeds;
    for (int i = 0; i < charts; ++i) {
        seeds.push_back(41 + static_cast<uint64_t>(i));
    }
    write_recording(file, seeds, LONG_CHART_LINES);
}

void write_schedule(const fs::path& file) {
    std::ofstream(file) << "# A made-up station's morning\n"
                           "06:00 GYA 240/576 Surface analysis\n"
                           "07:00 GYA 240/576 Wave forecast\n"
                           "08:00 GYA 240/576 Surface analysis\n"
                           "09:00 GYA 240/576 Ice\n";
}

void write_stream_halves(const fs::path& dir, const std::string& first, const std::string& second) {
    demo::Transmission t = transmission_of(21, STREAM_CHART_LINES);
    t.sample_rate_hz = STREAM_RATE_HZ;
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> samples = render_recording(transmitter);
    // Halfway into the picture: past a read or two of the decoder's.
    const auto cut = static_cast<size_t>((3 + 5 + 10 + STREAM_CHART_LINES / 2 * 60.0 / LPM) * STREAM_RATE_HZ);
    const size_t half = std::min(cut, samples.size());
    write_raw(dir / first, std::span<const float>(samples).first(half));
    write_raw(dir / second, std::span<const float>(samples).subspan(half));
}

void write_stream_then_quiet(const fs::path& file, int quiet_seconds) {
    demo::Transmission t = transmission_of(31, 80);
    t.sample_rate_hz = STREAM_RATE_HZ;
    t.before.clear();
    demo::DemoTransmitter transmitter(t);
    std::vector<float> samples = render_recording(transmitter);
    const std::vector<float> quiet = quiet_air(32, quiet_seconds, STREAM_RATE_HZ);
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    write_raw(file, samples);
}

std::vector<std::string> chart_files_in(const fs::path& dir) {
    std::vector<std::string> charts;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && name != "in-progress.png") {
            charts.push_back(name);
        }
    }
    std::sort(charts.begin(), charts.end());
    return charts;
}
