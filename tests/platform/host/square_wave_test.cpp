// The speaker's square wave as samples.
#include "platform/host/private/square_wave.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int16_t HIGH = TONE_AMPLITUDE;
constexpr int16_t LOW = -TONE_AMPLITUDE;

std::vector<int16_t> samples_of(SquareWave& wave, std::size_t count, unsigned frequency_hz,
                                 unsigned sample_rate_hz) {
    // Starting at 1, a sample that fill() skips can't pass for the zero of silence.
    std::vector<int16_t> samples(count, 1);
    wave.fill(samples, frequency_hz, sample_rate_hz);
    return samples;
}

// Counts how often neighbouring samples pass between positive and not positive. Zero counts as not
// positive, so a step from 0 to LOW is no change.
int sign_changes(const std::vector<int16_t>& samples) {
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        changes += (samples[i] > 0) != (samples[i - 1] > 0);
    }
    return changes;
}

TEST(SquareWave, AToneThatDividesTheRateIsEvenHalves) {
    SquareWave wave;
    // 8000 / 2000 gives four samples a period: two HIGH, then two LOW.
    EXPECT_EQ(samples_of(wave, 12, 2000, 8000),
              (std::vector<int16_t>{HIGH, HIGH, LOW, LOW, HIGH, HIGH, LOW, LOW, HIGH, HIGH, LOW, LOW}));
}

TEST(SquareWave, SilenceIsZeroAndTheToneResumesWhereItStood) {
    SquareWave wave;
    // Uses up one of the two HIGH samples. Silence must not move the wave on, so the tone comes
    // back with the one HIGH left and then its two LOW.
    samples_of(wave, 1, 2000, 8000);
    EXPECT_EQ(samples_of(wave, 3, 0, 8000), (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(samples_of(wave, 3, 2000, 8000), (std::vector<int16_t>{HIGH, LOW, LOW}));
}

TEST(SquareWave, BuffersOfAnySizeMakeTheSameWave) {
    SquareWave whole;
    const std::vector<int16_t> expected = samples_of(whole, 1000, 1234, 44100);
    SquareWave pieces;
    std::vector<int16_t> joined;
    // The sizes add up to the 1000 samples of the whole. 44100 / 1234 is no whole number, so the
    // position within a period has to carry over exactly from one buffer to the next.
    for (const std::size_t size : {1u, 7u, 512u, 480u}) {
        const std::vector<int16_t> piece = samples_of(pieces, size, 1234, 44100);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, expected);
}

TEST(SquareWave, OverASecondThePitchIsExact) {
    struct Case {
        unsigned frequency_hz;
        unsigned sample_rate_hz;
    };
    for (const Case c : {Case{440, 44100}, Case{1193, 48000}, Case{37, 22050}, Case{3000, 8000}}) {
        SquareWave wave;
        // A second and one sample: the last sample starts the next second.
        const std::vector<int16_t> second = samples_of(wave, c.sample_rate_hz + 1, c.frequency_hz,
                                                       c.sample_rate_hz);
        // Each period changes sign twice, so 440 Hz gives 880. The extra sample supplies the last
        // change, from LOW back to HIGH.
        EXPECT_EQ(sign_changes(second), 2 * static_cast<int>(c.frequency_hz))
            << c.frequency_hz << " Hz at " << c.sample_rate_hz;
        EXPECT_EQ(second.back(), HIGH);
    }
}

}  // namespace
