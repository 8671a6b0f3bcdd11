// The desktop's keys as the PC keyboard's: scan codes and what they type.
#include "platform/host/private/sdl_keys.hpp"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t NONE = KMOD_NONE;

struct SdlKeyCase {
    SDL_Scancode sdl;
    uint16_t mod;
    uint8_t scan;
    uint8_t console_code;
};

constexpr SdlKeyCase SDL_KEY_CASES[] = {
    // Letters and digits, with what Shift, Caps Lock, Ctrl and Alt make of them.
    {SDL_SCANCODE_A, NONE, 0x1E, 'a'},
    {SDL_SCANCODE_Z, KMOD_LSHIFT, 0x2C, 'Z'},
    {SDL_SCANCODE_R, KMOD_CAPS, 0x13, 'R'},
    {SDL_SCANCODE_R, KMOD_CAPS | KMOD_RSHIFT, 0x13, 'r'},
    {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E, 3},
    {SDL_SCANCODE_X, KMOD_LALT, 0x2D, 0},
    {SDL_SCANCODE_1, NONE, 0x02, '1'},
    {SDL_SCANCODE_9, KMOD_LSHIFT, 0x0A, '('},
    {SDL_SCANCODE_0, NONE, 0x0B, '0'},
    {SDL_SCANCODE_1, KMOD_CAPS, 0x02, '1'},
    // Punctuation, both backslash keys among it.
    {SDL_SCANCODE_BACKSLASH, NONE, 0x2B, '\\'},
    {SDL_SCANCODE_NONUSHASH, KMOD_LSHIFT, 0x2B, '|'},
    {SDL_SCANCODE_SEMICOLON, KMOD_LSHIFT, 0x27, ':'},
    {SDL_SCANCODE_SLASH, NONE, 0x35, '/'},
    {SDL_SCANCODE_GRAVE, KMOD_LSHIFT, 0x29, '~'},
    // Keys that the console reads as codes of their own, or as 0 and the scan code.
    {SDL_SCANCODE_RETURN, NONE, 0x1C, 13},
    {SDL_SCANCODE_ESCAPE, KMOD_LSHIFT, 0x01, 27},
    {SDL_SCANCODE_BACKSPACE, NONE, 0x0E, 8},
    {SDL_SCANCODE_SPACE, NONE, 0x39, ' '},
    {SDL_SCANCODE_F1, NONE, 0x3B, 0},
    {SDL_SCANCODE_F12, NONE, 0x58, 0},
    {SDL_SCANCODE_UP, NONE, 0x48, 0},
    {SDL_SCANCODE_PAGEDOWN, NONE, 0x51, 0},
    {SDL_SCANCODE_DELETE, NONE, 0x53, 0},
    // The keypad: digits with Num Lock, the cursor keys of the same scan codes without.
    {SDL_SCANCODE_KP_8, KMOD_NUM, 0x48, '8'},
    {SDL_SCANCODE_KP_8, NONE, 0x48, 0},
    {SDL_SCANCODE_KP_0, KMOD_NUM, 0x52, '0'},
    {SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x53, '.'},
    {SDL_SCANCODE_KP_PERIOD, NONE, 0x53, 0},
    {SDL_SCANCODE_KP_PLUS, KMOD_LSHIFT, 0x4E, '+'},
    {SDL_SCANCODE_KP_MINUS, NONE, 0x4A, '-'},
    {SDL_SCANCODE_KP_MULTIPLY, KMOD_LSHIFT, 0x37, '*'},
    {SDL_SCANCODE_KP_DIVIDE, KMOD_LSHIFT, 0x35, '/'},
    {SDL_SCANCODE_KP_ENTER, NONE, 0x1C, 13},
    // Shift keys and locks reach the port only.
    {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0x2A, 0},
    {SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, 0x36, 0},
    {SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0x1D, 0},
    {SDL_SCANCODE_RALT, KMOD_RALT, 0x38, 0},
    {SDL_SCANCODE_SCROLLLOCK, NONE, 0x46, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NUM, 0x45, 0},
};

TEST(SdlKeys, EachKeyHasItsScanCodeAndTypesWhatThePcTypes) {
    for (const SdlKeyCase& c : SDL_KEY_CASES) {
        const std::optional<PcKey> key = pc_key_of(c.sdl, c.mod);
        ASSERT_TRUE(key.has_value()) << "scan code " << c.sdl;
        EXPECT_EQ(key->scan, c.scan) << "scan code " << c.sdl << " mod " << c.mod;
        EXPECT_EQ(key->console_code, c.console_code) << "scan code " << c.sdl << " mod " << c.mod;
    }
}

TEST(SdlKeys, KeysThePcKeyboardLacksAreNone) {
    for (const SDL_Scancode code : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_LGUI, SDL_SCANCODE_APPLICATION,
                                    SDL_SCANCODE_F13, SDL_SCANCODE_VOLUMEUP, SDL_SCANCODE_AUDIOPLAY}) {
        EXPECT_FALSE(pc_key_of(code, NONE).has_value()) << "scan code " << code;
    }
}

}  // namespace
