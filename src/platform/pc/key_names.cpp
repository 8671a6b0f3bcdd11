/*
 * Finds the PcKey, a scan code with its character, either for a key's name or for a scan code
 * typed with modifiers. Both lookups search the same two constant tables: character keys, whose
 * character depends on the modifiers, and named keys, whose pair is fixed. No state is kept
 * between calls.
 */
#include <algorithm>
#include <cctype>

#include "platform/pc/private/key_events.hpp"
#include "platform/pc/keyboard.hpp"

namespace {

// The character keys of a US keyboard: what each types alone and with Shift.
struct CharacterKey {
    uint8_t scan;
    char plain;
    char shifted;
};

constexpr CharacterKey CHARACTER_KEYS[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},  {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},
    {0x0A, '9', '('},  {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'},  {0x13, 'r', 'R'},
    {0x14, 't', 'T'},  {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},  {0x20, 'd', 'D'},  {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},  {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'},
    {0x26, 'l', 'L'},  {0x27, ';', ':'},  {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},  {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},
    {0x33, ',', '<'},  {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
};

struct NamedKey {
    std::string_view name;
    PcKey key;
};

// The character byte of a key press that types no character; such keys are told apart by scan code
// alone.
constexpr uint8_t EXTENDED = 0;

// Space is also a character key. Its entry here serves the lookup by name, while pc_key_typed
// finds it in CHARACTER_KEYS first.
constexpr NamedKey NAMED_KEYS[] = {
    {"Enter", {0x1C, KEY_ENTER}},
    {"Esc", {SCAN_ESC, KEY_ESC}},
    {"Backspace", {0x0E, KEY_BACKSPACE}},
    {"Tab", {0x0F, KEY_TAB}},
    {"Space", {0x39, ' '}},
    {"Up", {SCAN_UP, EXTENDED}},
    {"Down", {SCAN_DOWN, EXTENDED}},
    {"Left", {SCAN_LEFT, EXTENDED}},
    {"Right", {SCAN_RIGHT, EXTENDED}},
    {"Home", {SCAN_HOME, EXTENDED}},
    {"End", {SCAN_END, EXTENDED}},
    {"Del", {0x53, EXTENDED}},
    {"Ins", {0x52, EXTENDED}},
    {"PgUp", {SCAN_PGUP, EXTENDED}},
    {"PgDn", {SCAN_PGDN, EXTENDED}},
    {"F1", {SCAN_F1, EXTENDED}},
    {"F2", {SCAN_F2, EXTENDED}},
    {"F3", {0x3D, EXTENDED}},
    {"F4", {0x3E, EXTENDED}},
    {"F5", {0x3F, EXTENDED}},
    {"F6", {0x40, EXTENDED}},
    {"F7", {0x41, EXTENDED}},
    {"F8", {0x42, EXTENDED}},
    {"F9", {0x43, EXTENDED}},
    {"F10", {SCAN_F10, EXTENDED}},
    {"F11", {0x57, EXTENDED}},
    {"F12", {0x58, EXTENDED}},
    {"KP+", {SCAN_KP_PLUS, '+'}},
    {"KP-", {SCAN_KP_MINUS, '-'}},
};

// Ignores case. Passing both ends makes std::equal compare lengths too, so "F1" does not match
// "F10". The casts are needed because tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Case counts here: 'a' and 'A' share scan code 0x1E but keep their own character.
std::optional<PcKey> character_key(char c) {
    for (const CharacterKey& k : CHARACTER_KEYS) {
        if (k.plain == c || k.shifted == c) {
            return PcKey{k.scan, static_cast<uint8_t>(c)};
        }
    }
    return std::nullopt;
}

const CharacterKey* character_key_at(uint8_t scan) {
    const auto* found = std::find_if(std::begin(CHARACTER_KEYS), std::end(CHARACTER_KEYS),
                                     [scan](const CharacterKey& k) { return k.scan == scan; });
    return found == std::end(CHARACTER_KEYS) ? nullptr : found;
}

// Meant for the plain character of a key, which is lower case for every letter in the table.
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// A single character is looked up only among the character keys, so "+" is the key at 0x0D and the
// keypad one needs "KP+".
std::optional<PcKey> pc_key_named(std::string_view name) {
    if (name.size() == 1) {
        return character_key(name[0]);
    }
    for (const NamedKey& k : NAMED_KEYS) {
        if (same_name(k.name, name)) {
            return k.key;
        }
    }
    return std::nullopt;
}

// Alt wins over Ctrl, and Ctrl over Shift and Caps Lock.
PcKey pc_key_typed(uint8_t scan, KeyModifiers modifiers) {
    if (const CharacterKey* k = character_key_at(scan)) {
        if (modifiers.alt) {
            return {scan, EXTENDED};
        }
        // Letters become control codes 1 to 26: Ctrl+C gives 'c' - 'a' + 1 = 3. With other
        // character keys Ctrl has no effect.
        if (modifiers.ctrl && is_letter(k->plain)) {
            return {scan, static_cast<uint8_t>(k->plain - 'a' + 1)};
        }
        // Caps Lock shifts letters only, and Shift undoes it.
        const bool shifted = is_letter(k->plain) ? modifiers.shift != modifiers.caps_lock
                                                 : modifiers.shift;
        return {scan, static_cast<uint8_t>(shifted ? k->shifted : k->plain)};
    }
    // Modifiers do not change named keys: Shift+F1 gives the same pair as F1.
    for (const NamedKey& k : NAMED_KEYS) {
        if (k.key.scan == scan) {
            return k.key;
        }
    }
    // A scan code in neither table is passed on without a character.
    return {scan, EXTENDED};
}
