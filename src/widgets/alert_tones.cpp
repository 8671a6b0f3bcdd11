/*
 * Plays the rising four-step chirp n times, blocking about 130 ms for each; with n of zero or less
 * it only silences the speaker.
 */
#include "widgets/alert_tones.hpp"

#include "platform/pc/speaker.hpp"

namespace {

struct ChirpStep {
    unsigned frequency_hz;
    unsigned duration_ms;
};

constexpr ChirpStep CHIRP[] = {{1200, 40}, {1250, 35}, {1350, 30}, {1500, 25}};

}  // namespace

void alert_tones(int n) {
    for (int i = 0; i < n; ++i) {
        for (const ChirpStep& step : CHIRP) {
            sound(step.frequency_hz);
            delay(step.duration_ms);
        }
    }
    nosound();
}
