#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The PC speaker on the sound card, opened at the first tone; a machine
// without sound output stays silent.
#include <SDL.h>

#include <atomic>

#include "platform/host/private/square_wave.hpp"

class WindowSpeaker {
public:
    WindowSpeaker() = default;
    WindowSpeaker(const WindowSpeaker&) = delete;
    WindowSpeaker& operator=(const WindowSpeaker&) = delete;
    ~WindowSpeaker() { close(); }

    void close();
    // 0 is silence.
    void play(unsigned frequency_hz);

private:
    bool open();
    // Runs on the audio thread; only the frequency is shared with the program.
    static void SDLCALL fill(void* self, Uint8* stream, int length);

    bool tried_ = false;
    SDL_AudioDeviceID device_ = 0;
    unsigned sample_rate_hz_ = 0;
    SquareWave wave_;
    std::atomic<unsigned> frequency_hz_{0};
};
