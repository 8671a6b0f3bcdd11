#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// A script for a run without a person: keys, pointer moves and snapshots, each
// at its time on the script's clock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/private/key_events.hpp"

// A held key repeats at the PC's typematic rate.
constexpr uint64_t TYPEMATIC_DELAY_MS = 500;
constexpr uint64_t TYPEMATIC_PERIOD_MS = 100;

enum class ScriptActionKind : uint8_t {
    key_press,
    key_repeats,      // a press every TYPEMATIC_PERIOD_MS from at_ms while before until_ms
    key_release,
    scroll_lock,
    pointer_to,
    pointer_buttons,
    snap,
    signal_end,       // the actions after it count from the end of the signal
};

struct ScriptAction {
    // From the start of the action's stretch: the start of the script, or the
    // end of the signal for the actions after a `wait end`.
    uint64_t at_ms = 0;
    ScriptActionKind kind = ScriptActionKind::snap;
    PcKey key{};
    uint64_t until_ms = 0;  // key_repeats
    bool on = false;      // scroll_lock
    int x = 0;            // pointer_to, frame pixels
    int y = 0;
    uint8_t buttons = 0;  // pointer_buttons: the state the action leaves
    std::string path;     // snap
    uint32_t line = 0;    // snap: its line in the script
};

struct Script {
    std::vector<ScriptAction> actions;  // in the order they happen
    uint64_t end_ms = 0;  // where the last line left the clock, in the last stretch
};

// False with "script line N: <what is wrong>" in error for the first bad line,
// or "script too large: ..." for more than a script may hold.
bool parse_script(std::string_view text, Script& script, std::string& error);
bool read_script_file(const std::string& path, Script& script, std::string& error);
