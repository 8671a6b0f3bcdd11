/*
 * Plays a square wave from SDL's audio callback. play opens the device on first use and then only
 * stores the frequency, which fill picks up on SDL's audio thread for its next buffer; 0 gives
 * silence.
 */
#include "platform/host/private/window_speaker.hpp"

#include <string>

#include "platform/host/private/sdl_audio.hpp"

namespace {

constexpr int SAMPLE_RATE_HZ = 44100;
constexpr Uint16 AUDIO_BUFFER_SAMPLES = 512;

}  // namespace

void WindowSpeaker::close() {
    close_audio_device(device_);
    device_ = 0;
}

void WindowSpeaker::play(unsigned frequency_hz) {
    if (open()) {
        frequency_hz_.store(frequency_hz);
    }
}

bool WindowSpeaker::open() {
    if (!tried_) {
        // Set before the attempt, so a failed open is not repeated for each tone.
        tried_ = true;
        SDL_AudioSpec obtained{};
        std::string error;
        device_ = open_audio_device(nullptr, false,
                                    {SAMPLE_RATE_HZ, AUDIO_S16SYS, AUDIO_BUFFER_SAMPLES, &WindowSpeaker::fill, this},
                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE, obtained, error);
        if (device_ != 0) {
            // The device may run at another rate. It is stored before playback is unpaused, as
            // fill reads it.
            sample_rate_hz_ = static_cast<unsigned>(obtained.freq);
            SDL_PauseAudioDevice(device_, 0);
        }
    }
    return device_ != 0;
}

void SDLCALL WindowSpeaker::fill(void* self, Uint8* stream, int length) {
    WindowSpeaker& speaker = *static_cast<WindowSpeaker*>(self);
    // The length is in bytes, two to a sample.
    speaker.wave_.fill({reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(length) / 2},
                       speaker.frequency_hz_.load(), speaker.sample_rate_hz_);
}
