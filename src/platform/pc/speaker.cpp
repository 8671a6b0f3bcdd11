/*
 * Passes tones to the host and logs each one when the next sound or nosound ends it, since its
 * length is known only then.
 */
#include "platform/pc/speaker.hpp"

#include "platform/host/host.hpp"
#include "platform/host/tone_log.hpp"

namespace {

struct Tone {
    unsigned frequency_hz = 0;  // 0: the speaker is off
    Ticks started = 0;
};

Tone sounding;

// Adding half the divisor rounds to the nearest millisecond: 1790 ticks, just over 1.5 ms, give 2.
uint64_t rounded_ms(Ticks duration) { return (duration * 1000 + PIT_CLOCK / 2) / PIT_CLOCK; }

void end_tone() {
    if (sounding.frequency_hz != 0) {
        const Ticks now = host().now();
        const Ticks duration = now > sounding.started ? now - sounding.started : 0;
        log_tone(sounding.frequency_hz, rounded_ms(duration));
        sounding = Tone{};
    }
}

}  // namespace

void sound(unsigned frequency_hz) {
    end_tone();
    sounding = Tone{frequency_hz, host().now()};
    host().tone(frequency_hz);
}

void nosound() {
    end_tone();
    host().tone(0);
}

void delay(unsigned ms) { host().sleep_until(host().now() + ticks_from_ms(ms)); }
