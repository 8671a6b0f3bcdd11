/*
 * Turns an SDL scan code and its modifier state into the PC key it stands for, keeping no state
 * between calls. pc_key_of tries the keypad first, then the keys listed by scan code, then the
 * named ones. Most keys yield just a scan code here, and pc_key_typed works out the character from
 * the modifiers. A key found in no table gives nullopt.
 */
#include "platform/host/private/sdl_keys.hpp"

#include <string_view>

namespace {

// Keys that the script table names (or the characters they type) share their
// scan code with it; the others are listed by their set-1 code.
struct NamedSdlKey {
    SDL_Scancode sdl;
    std::string_view name;
};

// Letters and the digits 1 to 9 are missing because named_key_of computes them. 0 has to be
// listed: SDL numbers it after 9, so counting up from '1' would give ':'. Two SDL keys may share a
// name, as the two backslash keys do.
constexpr NamedSdlKey NAMED_SDL_KEYS[] = {
    {SDL_SCANCODE_0, "0"},          {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_ESCAPE, "Esc"},   {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"},      {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_MINUS, "-"},      {SDL_SCANCODE_EQUALS, "="},
    {SDL_SCANCODE_LEFTBRACKET, "["}, {SDL_SCANCODE_RIGHTBRACKET, "]"},
    {SDL_SCANCODE_BACKSLASH, "\\"}, {SDL_SCANCODE_NONUSHASH, "\\"},
    {SDL_SCANCODE_SEMICOLON, ";"},  {SDL_SCANCODE_APOSTROPHE, "'"},
    {SDL_SCANCODE_GRAVE, "`"},      {SDL_SCANCODE_COMMA, ","},
    {SDL_SCANCODE_PERIOD, "."},     {SDL_SCANCODE_SLASH, "/"},
    {SDL_SCANCODE_F1, "F1"},        {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},        {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},        {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},        {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},        {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},      {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_INSERT, "Ins"},   {SDL_SCANCODE_DELETE, "Del"},
    {SDL_SCANCODE_HOME, "Home"},    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEUP, "PgUp"},  {SDL_SCANCODE_PAGEDOWN, "PgDn"},
    {SDL_SCANCODE_UP, "Up"},        {SDL_SCANCODE_DOWN, "Down"},
    {SDL_SCANCODE_LEFT, "Left"},    {SDL_SCANCODE_RIGHT, "Right"},
    {SDL_SCANCODE_KP_PLUS, "KP+"},  {SDL_SCANCODE_KP_MINUS, "KP-"},
    {SDL_SCANCODE_KP_DIVIDE, "/"},  {SDL_SCANCODE_KP_ENTER, "Enter"},
};

struct CodedSdlKey {
    SDL_Scancode sdl;
    uint8_t scan;
};

// Left and right Ctrl share one code, as do the two Alt keys, while each Shift has its own.
constexpr CodedSdlKey CODED_SDL_KEYS[] = {
    {SDL_SCANCODE_LCTRL, 0x1D},    {SDL_SCANCODE_RCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},   {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_LALT, 0x38},     {SDL_SCANCODE_RALT, 0x38},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
};

// The keypad's digits and point: characters with Num Lock on, the cursor keys
// that share their scan codes otherwise.
struct KeypadKey {
    SDL_Scancode sdl;
    uint8_t scan;
    // Used as the key's character only while Num Lock is on; otherwise pc_key_typed decides.
    char with_num_lock;
};

constexpr KeypadKey KEYPAD_KEYS[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7'}, {SDL_SCANCODE_KP_8, 0x48, '8'},
    {SDL_SCANCODE_KP_9, 0x49, '9'}, {SDL_SCANCODE_KP_4, 0x4B, '4'},
    {SDL_SCANCODE_KP_5, 0x4C, '5'}, {SDL_SCANCODE_KP_6, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, 0x4F, '1'}, {SDL_SCANCODE_KP_2, 0x50, '2'},
    {SDL_SCANCODE_KP_3, 0x51, '3'}, {SDL_SCANCODE_KP_0, 0x52, '0'},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},
};

constexpr PcKey KEYPAD_MULTIPLY = {0x37, '*'};

// Finds the key by its unshifted name, so the character in the result takes no account of
// modifiers.
std::optional<PcKey> named_key_of(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        // SDL numbers the letters in a row: C is 2 past A, and 'a' + 2 is 'c'.
        const char letter = static_cast<char>('a' + (code - SDL_SCANCODE_A));
        // The view's length must be given, as the single character has no terminator.
        return pc_key_named(std::string_view(&letter, 1));
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        const char digit = static_cast<char>('1' + (code - SDL_SCANCODE_1));
        return pc_key_named(std::string_view(&digit, 1));
    }
    for (const NamedSdlKey& k : NAMED_SDL_KEYS) {
        if (k.sdl == code) {
            return pc_key_named(k.name);
        }
    }
    return std::nullopt;
}

// The shift, ctrl and alt masks each cover the left and right key, so either one sets the flag.
// Num Lock is left out because pc_key_of tests it itself.
KeyModifiers modifiers_of(uint16_t mod) {
    KeyModifiers modifiers;
    modifiers.shift = (mod & KMOD_SHIFT) != 0;
    modifiers.ctrl = (mod & KMOD_CTRL) != 0;
    modifiers.alt = (mod & KMOD_ALT) != 0;
    modifiers.caps_lock = (mod & KMOD_CAPS) != 0;
    return modifiers;
}

}  // namespace

std::optional<PcKey> pc_key_of(SDL_Scancode code, uint16_t mod) {
    if (code == SDL_SCANCODE_KP_MULTIPLY) {
        return KEYPAD_MULTIPLY;
    }
    // Keypad Enter, plus, minus and divide keep what they type whatever the
    // modifiers.
    if (code == SDL_SCANCODE_KP_ENTER || code == SDL_SCANCODE_KP_PLUS ||
        code == SDL_SCANCODE_KP_MINUS || code == SDL_SCANCODE_KP_DIVIDE) {
        // Must return before the general path at the end, which would keep only the scan code and
        // derive the character anew from the modifiers.
        return named_key_of(code);
    }
    for (const KeypadKey& k : KEYPAD_KEYS) {
        if (k.sdl == code) {
            // With Num Lock on, keypad 7 gives {0x47, '7'} even while Shift is held; with it off,
            // 0x47 goes through pc_key_typed.
            return (mod & KMOD_NUM) != 0
                       ? PcKey{k.scan, static_cast<uint8_t>(k.with_num_lock)}
                       : pc_key_typed(k.scan, modifiers_of(mod));
        }
    }
    for (const CodedSdlKey& k : CODED_SDL_KEYS) {
        if (k.sdl == code) {
            return pc_key_typed(k.scan, modifiers_of(mod));
        }
    }
    // The name serves only to find the scan code; its unshifted character is dropped.
    if (const std::optional<PcKey> named = named_key_of(code)) {
        return pc_key_typed(named->scan, modifiers_of(mod));
    }
    return std::nullopt;
}
