/*
 * Opens and closes mono SDL audio devices. A successful open leaves one reference on SDL's audio
 * subsystem, which close_audio_device gives back, so a device opened here must be closed here, and
 * once only.
 */
#include "platform/host/private/sdl_audio.hpp"

#include "platform/host/private/quiet_stderr.hpp"

SDL_AudioDeviceID open_audio_device(const char* name, bool capture, const AudioWanted& wanted,
                                    int allowed_changes, SDL_AudioSpec& obtained, std::string& error) {
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return 0;
    }
    SDL_AudioSpec asked{};
    asked.freq = wanted.rate_hz;
    asked.format = wanted.format;
    asked.channels = 1;
    asked.samples = wanted.buffer_samples;
    asked.callback = wanted.callback;
    asked.userdata = wanted.userdata;
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(name, capture ? 1 : 0, &asked, &obtained, allowed_changes);
    if (device == 0) {
        // The message is copied before the subsystem is quit, since later SDL calls may change it.
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    return device;
}

void close_audio_device(SDL_AudioDeviceID device) {
    // 0 means no device and holds no subsystem reference.
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}
