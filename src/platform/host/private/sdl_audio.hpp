#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// One way to open a sound card through SDL, for both directions: the
// speaker's output and the receiver's capture.
#include <SDL.h>

#include <string>
#include <vector>

struct AudioWanted {
    int rate_hz;
    SDL_AudioFormat format;
    Uint16 buffer_samples;
    SDL_AudioCallback callback;
    void* userdata;
};

// An open device, paused until SDL_PauseAudioDevice(device, 0) starts it, or 0 with the reason in `error`. The audio
// subsystem stays up only while a device is open.
SDL_AudioDeviceID open_audio_device(const char* name, bool capture, const AudioWanted& wanted,
                                    int allowed_changes, SDL_AudioSpec& obtained, std::string& error);
void close_audio_device(SDL_AudioDeviceID device);

// The names of the capture devices, as SDL_OpenAudioDevice takes them; false
// with the reason in `error` when the audio subsystem cannot start.
bool capture_device_names(std::vector<std::string>& names, std::string& error);
