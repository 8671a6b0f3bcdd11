// A recording as the tests hand it on: WAV files and raw PCM, a block at a time.
#include "support/transmission_wav.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/temp_drive.hpp"
#include "support/wav_read.hpp"
#include "support/wav_file.hpp"

namespace {

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

demo::Transmission short_transmission() {
    demo::Transmission t;
    // Eight pixels by two rows: the first row alternates black and white, the second is an even
    // mid gray.
    t.picture = {8, 2, {0, 255, 0, 255, 0, 255, 0, 255, 128, 128, 128, 128, 128, 128, 128, 128}};
    t.lines = 150;
    t.start_tone_seconds = 1;
    t.phasing_seconds = 2;
    t.stop_tone_seconds = 1;
    t.snr_db = 3.0;  // loud enough noise to be clipped now and then
    t.after = {{demo::DemoPart::noise, 5.0, -12.0}};
    return t;
}

TEST(TransmissionWav, EachFormatHoldsTheSamples) {
    // The last value lies beyond full scale and must come out like 1.0. The 0.5 checks rounding:
    // 16383.5 becomes 16384, which is 0x4000.
    const std::vector<float> samples = {0.0f, 0.5f, -1.0f, 2.0f};
    struct FormatCase {
        PcmFormat format;
        std::vector<uint8_t> bytes;
    };
    const FormatCase cases[] = {
        {PcmFormat::s16le, {0x00, 0x00, 0x00, 0x40, 0x01, 0x80, 0xFF, 0x7F}},
        {PcmFormat::s16be, {0x00, 0x00, 0x40, 0x00, 0x80, 0x01, 0x7F, 0xFF}},
        {PcmFormat::f32le, {0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0x3F}},
        {PcmFormat::u8, {0x80, 0xC0, 0x01, 0xFF}},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(pcm_bytes(samples, {c.format, 1, 0}), c.bytes) << static_cast<int>(c.format);
    }
    // With the fax on the last of three channels, every third byte carries a sample and the others
    // hold 0x80, the unsigned form of silence.
    EXPECT_EQ(pcm_bytes(samples, {PcmFormat::u8, 3, 2}),
              (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0x80, 0xC0, 0x80, 0x80, 0x01, 0x80, 0x80, 0xFF}));
}

// Block by block, the file is the one the whole recording would give; the
// fax may stand on the right channel alone.
TEST(TransmissionWav, TheFileIsTheWholeRecording) {
    TempDrive drive;
    demo::DemoTransmitter transmitter(short_transmission());
    // More than two blocks of the writer, so the comparison below crosses block boundaries; a
    // shorter recording would not exercise them.
    ASSERT_GT(transmitter.recording_samples(), 65536u * 2);
    write_transmission_wav(drive.dir() / "mono.wav", transmitter);
    // The files can only match if rendering in pieces gives the same samples as a single call,
    // noise included, and if the transmitter can be rendered again from the start.
    write_wav(drive.dir() / "whole.wav", transmitter.sample_rate_hz(), render_recording(transmitter));
    EXPECT_EQ(file_bytes(drive.dir() / "mono.wav"), file_bytes(drive.dir() / "whole.wav"));

    write_transmission_wav(drive.dir() / "right.wav", transmitter, {PcmFormat::s16le, 2, 1});
    const std::vector<uint8_t> stereo = file_bytes(drive.dir() / "right.wav");
    const std::vector<uint8_t> mono = file_bytes(drive.dir() / "mono.wav");
    // The header is 12 bytes of RIFF and WAVE, 24 of the fmt chunk and 8 that open the data chunk.
    constexpr size_t HEADER = 44;
    ASSERT_EQ(stereo.size() - HEADER, 2 * (mono.size() - HEADER));
    // Low byte of the channel count, which follows the 20 bytes up to the fmt length and the 2 of
    // the format code.
    EXPECT_EQ(stereo[22], 2);  // channels
    const auto frames = (mono.size() - HEADER) / 2;
    // Mismatches are counted and checked once, so a broken file gives one failure rather than one
    // for each frame.
    size_t mismatches = 0;
    for (size_t i = 0; i < frames; ++i) {
        // A stereo frame takes 4 bytes: the left sample in the first two must be zero, the right
        // in the last two must equal the mono sample.
        mismatches += stereo[HEADER + 4 * i] != 0 || stereo[HEADER + 4 * i + 1] != 0;
        mismatches += stereo[HEADER + 4 * i + 2] != mono[HEADER + 2 * i] || stereo[HEADER + 4 * i + 3] != mono[HEADER + 2 * i + 1];
    }
    EXPECT_EQ(mismatches, 0u);

    std::ostringstream pipe;
    write_transmission_pcm(pipe, transmitter, {PcmFormat::s16le, 1, 0});
    const std::string raw = pipe.str();
    // Given both end iterators, std::equal also fails on a difference in length. The cast matters
    // because char may be signed, so 0x80 would compare as -128.
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), mono.begin() + HEADER, mono.end(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

// A recording read back and cut where a late listener would tune in.
TEST(WavRead, ARecordingReadBackAndCut) {
    TempDrive drive;
    demo::DemoTransmitter transmitter(short_transmission());
    write_transmission_wav(drive.dir() / "right.wav", transmitter, {PcmFormat::s16le, 2, 1});
    const WavRecording whole = read_wav_file(drive.dir() / "right.wav");
    EXPECT_EQ(whole.rate_hz, demo::DEMO_SAMPLE_RATE_HZ);
    EXPECT_EQ(whole.channels, 2);
    ASSERT_EQ(whole.frames(), transmitter.recording_samples());
    // The cut begins where the recording's second part starts, leaving out the first part.
    const uint64_t from = transmitter.recording()[1].start_sample;
    write_wav_cut(whole, from, drive.dir() / "late.wav", 1000);
    const WavRecording late = read_wav_file(drive.dir() / "late.wav");
    ASSERT_EQ(late.frames(), 1000u);
    // Samples are interleaved in two channels, so frame number from begins at index 2 * from.
    EXPECT_TRUE(std::equal(late.samples.begin(), late.samples.end(), whole.samples.begin() + static_cast<std::ptrdiff_t>(2 * from)));
    // Without a frame count the cut runs to the end of the recording, here its last 10 frames.
    write_wav_cut(whole, whole.frames() - 10, drive.dir() / "end.wav");
    EXPECT_EQ(read_wav_file(drive.dir() / "end.wav").frames(), 10u);
    std::ofstream(drive.dir() / "notes.wav") << "no recording";
    // Text that is no WAV file and a file that does not exist both have to read as a recording
    // without samples.
    EXPECT_TRUE(read_wav_file(drive.dir() / "notes.wav").samples.empty());
    EXPECT_TRUE(read_wav_file(drive.dir() / "missing.wav").samples.empty());
}

TEST(WavRead, TheOffAirRecordingsAsTheirNoteSays) {
    const std::filesystem::path samples = ZELKORA_SAMPLES_DIR;
    // The recordings are optional: where their directory is absent the test is skipped rather than
    // failed.
    if (!std::filesystem::exists(samples)) {
        GTEST_SKIP() << "no off-air recordings at " << samples;
    }
    const WavRecording t96 = read_wav_file(samples / "gya-surface-prognosis-t96.wav");
    EXPECT_EQ(t96.rate_hz, 7119u);
    EXPECT_EQ(t96.channels, 1);
    // Frames divided by rate give seconds. At 7119 Hz, 177.5 s is about 1263600 frames, and the
    // tolerance allows some 712 either way.
    EXPECT_NEAR(static_cast<double>(t96.frames()) / t96.rate_hz, 177.5, 0.1);
}

}  // namespace
