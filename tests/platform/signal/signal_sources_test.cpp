/*
 * Opens signal sources from their text form (a recording, a serial port or the demo broadcast), or
 * makes the silent one, and checks the edge instants they report. A source is first set running at
 * a tick, then asked for its edges up to later and later ticks; it adds them to the caller's
 * vector, so successive calls build one list. Most of the playback checks compare two such lists,
 * taken with different polling steps or start times. The rest cover refused source texts, the
 * demo's settings, the predicted end of the signal and the frequencies found in a real recording.
 */
#include "platform/signal/signal_source.hpp"
#include "support/wav_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two tones one after the other, so that a shifted edge cannot pass for another.
std::vector<float> two_tones(uint32_t rate_hz, double seconds) {
    // The tone changes after 200 samples, which is 25 ms at 8000 Hz: samples 0..199 are at 1500
    // Hz, 200..399 at 2300 Hz, and so on.
    return fm_tone(rate_hz, seconds, [](size_t i) { return (i / 200) % 2 == 0 ? 1500.0 : 2300.0; });
}

class SignalSources : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the path, so differently named tests do not overwrite
        // or remove one another's files.
        directory_ = fs::path(::testing::TempDir()) /
                     ("zelkora_sources_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }
    fs::path file(const std::string& name) const { return directory_ / name; }

    fs::path directory_;
};

// Polls as a running program would, in steps, and ends with a call at exactly until, whatever the
// step. From 0 until 10 in steps of 4 asks at 4, 8 and 10; a step longer than the stretch leaves
// just the last call.
std::vector<Ticks> collect(SignalSource& source, Ticks from, Ticks until, Ticks step) {
    std::vector<Ticks> edges;
    for (Ticks t = from + step; t < until; t += step) {
        source.edges_until(t, edges);
    }
    source.edges_until(until, edges);
    return edges;
}

TEST_F(SignalSources, SourcesThatCannotOpenSayWhyInOneLine) {
    write_wav(file("empty.wav"), 11025, {});
    // One second of silence at 6000 Hz: the file does hold audio, so the sample rate is what gets
    // it refused.
    write_wav(file("slow.wav"), 6000, std::vector<float>(6000, 0.0f));
    struct FailureCase {
        std::string source_text;
        // Text the reason must contain. An empty one is found in any string, so such a row checks
        // just the form of the message.
        std::string reason_part;
    };
    const FailureCase cases[] = {
        {"file:" + file("missing.wav").string(), ""},
        {"file:" + file("empty.wav").string(), "no audio"},
        {"file:" + file("slow.wav").string(), "below 7000 Hz"},
        {"serial:" + file("no-tty").string(), "No such file or directory"},
        {"serial:" + file("slow.wav").string(), ""},  // a file, but no serial port
        {"demo:100", "60, 90, 120, 180 or 240"},
        {"demo:120:snr=loud", "snr=DB"},
        {"demo:120:ppm=20000", "ppm=N"},
        {"demo:120:ppm=1.5", "ppm=N"},
        {"demo:120:snr=3:snr=4", "snr=DB"},
        {"demo:120:ppm=5:", "ppm=N"},
        {"radio", "no such source"},
    };
    for (const FailureCase& c : cases) {
        std::string error;
        EXPECT_EQ(open_signal_source(c.source_text, error), nullptr) << c.source_text;
        // rfind from position 0 can match only at the start, so this tests that the message begins
        // with the source text.
        EXPECT_EQ(error.rfind(c.source_text + ": ", 0), 0u) << error;
        // The 2 counts the ": " after the source text; something must follow it.
        EXPECT_GT(error.size(), c.source_text.size() + 2) << c.source_text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
    }
}

TEST(DemoSettings, TheSpeedThenNoiseAndClockOffsetInEitherOrder) {
    struct SettingsCase {
        const char* text;
        uint16_t lpm;
        std::optional<double> snr_db;
        int32_t clock_ppm;
    };
    const SettingsCase cases[] = {
        {"60", 60, std::nullopt, 0},
        {"120:ppm=-150", 120, std::nullopt, -150},
        {"240:snr=20:ppm=30", 240, 20.0, 30},
        {"90:ppm=+150:snr=-3.5", 90, -3.5, 150},
    };
    for (const SettingsCase& c : cases) {
        // Fresh settings for each case, so a value left by the previous row cannot stand in for an
        // option that this text omits.
        DemoSettings settings;
        EXPECT_EQ(parse_demo_settings(c.text, settings), "") << c.text;
        EXPECT_EQ(settings.lpm, c.lpm) << c.text;
        EXPECT_EQ(settings.snr_db, c.snr_db) << c.text;
        EXPECT_EQ(settings.clock_ppm, c.clock_ppm) << c.text;
    }
}

TEST_F(SignalSources, SilenceNeverGivesAnEdge) {
    const auto silent = make_silent_source();
    silent->set_running(true, 0);
    std::vector<Ticks> edges;
    silent->edges_until(10 * PIT_CLOCK, edges);
    EXPECT_TRUE(edges.empty());
    EXPECT_FALSE(silent->live());
    EXPECT_FALSE(silent->signal_end_after(0));
}

// A recording plays only while the timing runs: after a pause its edges come
// later by the length of the pause, and none is lost or doubled.
TEST_F(SignalSources, RecordingPausesWhileTheTimingStops) {
    constexpr uint32_t rate = 8000;
    const double seconds = 2.0;
    write_wav(file("tones.wav"), rate, two_tones(rate, seconds));
    const std::string source_text = "file:" + file("tones.wav").string();
    std::string error;

    const auto straight = open_signal_source(source_text, error);
    ASSERT_NE(straight, nullptr) << error;
    // Starting at 5 s instead of 0 shows that the recording is placed relative to the moment it is
    // set running.
    const Ticks start = 5 * PIT_CLOCK;
    straight->set_running(true, start);
    // 2 s at 8000 Hz are samples 0..15999, so the signal ends 15999 sample periods after the
    // start, not 16000. Multiplying before dividing keeps the fraction of a tick per sample from
    // being lost 15999 times over.
    const Ticks last_sample = start + (static_cast<Ticks>(seconds * rate) - 1) * PIT_CLOCK / rate;
    EXPECT_EQ(straight->signal_end_after(start), last_sample);
    const std::vector<Ticks> reference = collect(*straight, start, start + 3 * PIT_CLOCK, 9973);
    // The tones take a second each in total, with two edges a cycle: about 2 * 1500 + 2 * 2300 =
    // 7600 edges. The bound guards against comparing two nearly empty lists.
    ASSERT_GT(reference.size(), 6000u);

    const auto paused = open_signal_source(source_text, error);
    const Ticks stop = start + PIT_CLOCK * 7 / 10;
    // The odd 123 ticks keep the pause from being a whole number of seconds.
    const Ticks pause = 4 * PIT_CLOCK + 123;
    paused->set_running(true, start);
    std::vector<Ticks> edges = collect(*paused, start, stop, 1000);
    paused->set_running(false, stop);
    // While stopped, the recording has no end to predict, since that depends on when it is set
    // running again.
    EXPECT_FALSE(paused->signal_end_after(stop));
    paused->set_running(true, stop + pause);
    EXPECT_EQ(paused->signal_end_after(stop + pause), last_sample + pause);
    const std::vector<Ticks> rest = collect(*paused, stop + pause, stop + pause + 3 * PIT_CLOCK, 77777);
    edges.insert(edges.end(), rest.begin(), rest.end());

    ASSERT_EQ(edges.size(), reference.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        // Edges up to the stop keep their instants; those after it move by the whole pause. The
        // three polling steps differ, so the match also shows that the step does not affect the
        // edges.
        EXPECT_EQ(edges[i], reference[i] <= stop ? reference[i] : reference[i] + pause) << "edge " << i;
    }
}

// The demo is on the air whatever the listener does: a receiver that tunes in
// later hears the same edges, however often it asks.
TEST_F(SignalSources, DemoRunsOnRegardlessOfTheListener) {
    std::string error;
    const auto early = open_signal_source("demo:240", error);
    ASSERT_NE(early, nullptr) << error;
    EXPECT_FALSE(early->live());
    EXPECT_EQ(early->available_until(), std::numeric_limits<Ticks>::max());
    const Ticks start = 3 * PIT_CLOCK;
    early->set_running(true, start);
    const std::vector<Ticks> reference = collect(*early, start, start + 4 * PIT_CLOCK, 1193);
    EXPECT_TRUE(std::is_sorted(reference.begin(), reference.end()));
    EXPECT_GT(reference.front(), start);

    const auto late = open_signal_source("demo:240", error);
    // The broadcast counts from tick 0, so 5 s is where the start tone gives way to the phasing.
    // The early listener hears both, from 3 s to 7 s, the late one just the phasing.
    const Ticks tune_in = start + 2 * PIT_CLOCK;
    late->set_running(true, tune_in);
    const std::vector<Ticks> heard = collect(*late, tune_in, start + 4 * PIT_CLOCK, 65536);
    // The first reference edge strictly after the tuning in; from there on the two lists must pair
    // up one to one.
    const auto first_common = std::upper_bound(reference.begin(), reference.end(), tune_in);
    ASSERT_EQ(heard.size(), static_cast<size_t>(reference.end() - first_common));
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(heard[i]), static_cast<double>(first_common[static_cast<std::ptrdiff_t>(i)]), 1.0);
    }
}

TEST_F(SignalSources, DemoSignalEndsWithTheTransmissionInProgress) {
    std::string error;
    const auto demo = open_signal_source("demo:120:snr=20", error);
    ASSERT_NE(demo, nullptr) << error;
    // 5 s start tone, 30 s phasing, 480 s chart, 5 s stop tone, 10 s black.
    const Ticks transmission = 530 * PIT_CLOCK;
    EXPECT_EQ(demo->signal_end_after(PIT_CLOCK), transmission);
    // Asked 1 s into the second transmission, the answer is the end of that one, at 1060 s.
    EXPECT_EQ(demo->signal_end_after(transmission + PIT_CLOCK), 2 * transmission);
}

TEST_F(SignalSources, SerialWithoutDeviceUsesTheComPortDevice) {
    // COM ports count from 1 and the ttyS devices from 0.
    EXPECT_EQ(com_port_device(1), "/dev/ttyS0");
    EXPECT_EQ(com_port_device(4), "/dev/ttyS3");
}

// The real recording: over its picture part the periods pile up at the black
// and the white of the transmission.
TEST_F(SignalSources, RealRecordingShowsBlackAndWhitePeaks) {
    const fs::path recording = fs::path(ZELKORA_SAMPLES_DIR) / "gya-surface-prognosis-t96.wav";
    if (!fs::exists(recording)) {
        GTEST_SKIP() << "no recording at " << recording << "; the off-air sample folder is absent";
    }
    std::string error;
    const auto source = open_signal_source("file:" + recording.string(), error);
    ASSERT_NE(source, nullptr) << error;
    source->set_running(true, 0);
    std::vector<Ticks> edges;
    // The source must already be running, or there would be no end to dereference. One tick more
    // takes in the last sample itself.
    source->edges_until(*source->signal_end_after(0) + 1, edges);

    constexpr int BIN_HZ = 10;
    constexpr int LOWEST_HZ = 1000;
    // 200 bins of 10 Hz from 1000 Hz cover frequencies up to just under 3000 Hz.
    std::vector<int> histogram(200, 0);
    const Ticks picture_start = 30 * PIT_CLOCK;  // phasing ends near 24 s
    for (size_t i = 2; i < edges.size(); ++i) {
        if (edges[i - 2] >= picture_start) {
            // A full cycle spans two edges, hence i - 2. A cycle of 1508 Hz goes to bin (1508 -
            // 1000) / 10 = 50, which holds 1500..1509 Hz.
            const int bin = (static_cast<int>(PIT_CLOCK / static_cast<double>(edges[i] - edges[i - 2])) - LOWEST_HZ) / BIN_HZ;
            if (bin >= 0 && bin < static_cast<int>(histogram.size())) {
                ++histogram[static_cast<size_t>(bin)];
            }
        }
    }
    // Has no bounds check: hz must stay within 1000..2999. The peak searches below, widened by the
    // 150 Hz of clearness, reach from 1250 to 2540.
    const auto count_at = [&](int hz) { return histogram[static_cast<size_t>((hz - LOWEST_HZ) / BIN_HZ)]; };
    const auto peak_between = [&](int low_hz, int high_hz) {
        int best = low_hz;
        for (int hz = low_hz; hz < high_hz; hz += BIN_HZ) {
            // On equal counts the lower frequency stays. The result is the lower edge of its bin.
            best = count_at(hz) > count_at(best) ? hz : best;
        }
        return best;
    };
    // A clear peak stands well above the counts 100..150 Hz to either side.
    const auto clearness = [&](int hz) {
        double around = 0.0;
        for (int offset = 100; offset <= 150; offset += BIN_HZ) {
            around += count_at(hz - offset) + count_at(hz + offset);
        }
        // Offsets 100, 110 .. 150 are six bins on either side, so the sum is averaged over 12.
        return count_at(hz) / (around / 12.0);
    };
    const int black = peak_between(1400, 1650);
    const int white = peak_between(2100, 2400);
    std::printf("  black peak %d Hz (%.1f x its surroundings), white peak %d Hz (%.1f x)\n", black + BIN_HZ / 2,
                clearness(black), white + BIN_HZ / 2, clearness(white));
    // Half a bin is added to compare the middle of the bin: a peak in 1500..1509 counts as 1505
    // Hz.
    EXPECT_NEAR(black + BIN_HZ / 2, 1508, 60);
    EXPECT_NEAR(white + BIN_HZ / 2, 2250, 30);
    EXPECT_GT(clearness(black), 1.5);
    EXPECT_GT(clearness(white), 5.0);
}

}  // namespace
