#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// How the hosts hand keys to the keyboard that the program reads.
#include <cstdint>
#include <optional>
#include <string_view>

// A key of the PC keyboard: its set-1 scan code and the console code it types
// (0 for an extended key, whose console code is 0 followed by the scan code).
struct PcKey {
    uint8_t scan;
    uint8_t console_code;
};

// A script's key name (`Enter`, `F1`, `KP+`) or single character (`r`, `R`, `\`).
std::optional<PcKey> pc_key_named(std::string_view name);

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
};
// The key at set-1 scan code `scan` as a US keyboard types it with those
// modifiers: Ctrl turns a letter into its control code, Alt makes any
// character key an extended one.
PcKey pc_key_typed(uint8_t scan, KeyModifiers modifiers);

// Shift, Ctrl, Alt and the lock keys reach the port but not the buffer.
void key_make(PcKey key);     // press or typematic repeat
void key_break(PcKey key);    // release
void set_scroll_lock(bool on);
void reset_keyboard();
