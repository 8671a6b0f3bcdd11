#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// How the hosts hand pointer input to the mouse services.
#include <cstdint>

void pointer_moved_to(int x, int y);     // frame pixels; motion accumulates
void pointer_buttons_now(uint8_t buttons);
void set_pointer_available(bool present);
void reset_pointer();
