#include "platform/host/private/sdl_audio.hpp"

#include "platform/host/private/quiet_stderr.hpp"

namespace {

// A sound server's monitor of what it plays is a capture device like any
// other (a null sink's is how a player's output reaches the receiver), so it
// is listed and opened by its name; SDL_AUDIO_INCLUDE_MONITORS still decides.
bool start_audio(std::string& error) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace

SDL_AudioDeviceID open_audio_device(const char* name, bool capture, const AudioWanted& wanted,
                                    int allowed_changes, SDL_AudioSpec& obtained, std::string& error) {
    const QuietStderr quiet;
    if (!start_audio(error)) {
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

bool capture_device_names(std::vector<std::string>& names, std::string& error) {
    const QuietStderr quiet;
    names.clear();
    if (!start_audio(error)) {
        return false;
    }
    constexpr int CAPTURE = 1;
    const int count = SDL_GetNumAudioDevices(CAPTURE);
    if (count < 0) {
        error = "the sound system does not list its devices";
    }
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, CAPTURE)) {
            names.emplace_back(name);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count >= 0;
}
