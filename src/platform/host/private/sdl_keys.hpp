#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The desktop's keys as keys of the PC keyboard.
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "platform/pc/private/key_events.hpp"

// The PC key at SDL's scan code, with the console code it types under the
// modifiers `mod` (SDL's KMOD_ bits); none for a key the PC keyboard lacks.
std::optional<PcKey> pc_key_of(SDL_Scancode code, uint16_t mod);
