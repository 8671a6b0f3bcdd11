/*
 * Plays short keyboard scripts on a headless host and checks what the program reads and at what
 * time on the host's clock. A script is parsed, given to a new host and made active by play, which
 * has to come before any read or host() call. Reading a key, testing for one or sleeping then
 * moves the clock forward, and script events arrive as they fall due. The key name tests need no
 * host, since they only look up tables.
 */
#include "platform/pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/host/headless_host.hpp"
#include "platform/pc/private/key_events.hpp"
#include "platform/host/private/script.hpp"

namespace {

// A parse error marks the test as failed but does not stop it; the script is still returned.
Script script_of(std::string_view text) {
    Script script;
    std::string error;
    EXPECT_TRUE(parse_script(text, script, error)) << error;
    return script;
}

// A headless host playing `text`, active for the life of the test.
class ScriptedKeyboard : public ::testing::Test {
protected:
    // May be called again within a test. The assignment destroys the earlier host, so the new one
    // must be made active before anything else uses host().
    void play(std::string_view text) {
        host_ = std::make_unique<HeadlessHost>(script_of(text), false);
        set_host(host_.get());
    }
    // Runs before the fixture's members are destroyed, so the active host never points to a
    // deleted object.
    void TearDown() override { set_host(nullptr); }

    std::unique_ptr<HeadlessHost> host_;
};

Ticks at_ms(uint64_t ms) { return ticks_from_ms(ms); }

KeyModifiers held(bool shift, bool ctrl = false, bool alt = false, bool caps_lock = false) {
    KeyModifiers modifiers;
    modifiers.shift = shift;
    modifiers.ctrl = ctrl;
    modifiers.alt = alt;
    modifiers.caps_lock = caps_lock;
    return modifiers;
}

// A console_code of 0 marks a key that types no character; such a key is read as 0 followed by its
// scan code.
struct NamedKeyCase {
    const char* name;
    uint8_t scan;
    uint8_t console_code;
};

constexpr NamedKeyCase NAMED_KEY_CASES[] = {
    {"Enter", 0x1C, 13}, {"Esc", 0x01, 27},   {"Backspace", 0x0E, 8}, {"Tab", 0x0F, 9},
    {"Space", 0x39, ' '}, {"Up", 0x48, 0},    {"Down", 0x50, 0},      {"Left", 0x4B, 0},
    {"Right", 0x4D, 0},  {"Home", 0x47, 0},   {"End", 0x4F, 0},       {"Del", 0x53, 0},
    {"Ins", 0x52, 0},    {"PgUp", 0x49, 0},   {"PgDn", 0x51, 0},      {"F1", 0x3B, 0},
    {"F10", 0x44, 0},    {"F11", 0x57, 0},    {"F12", 0x58, 0},       {"KP+", 0x4E, '+'},
    {"KP-", 0x4A, '-'},  {"r", 0x13, 'r'},    {"R", 0x13, 'R'},       {"7", 0x08, '7'},
    {"\\", 0x2B, '\\'},  {":", 0x27, ':'},    {"+", 0x0D, '+'},       {" ", 0x39, ' '},
    {"~", 0x29, '~'},    {"enter", 0x1C, 13},
};

TEST(KeyNames, NamesAndCharactersGiveTheirScanAndConsoleCodes) {
    for (const NamedKeyCase& c : NAMED_KEY_CASES) {
        const std::optional<PcKey> key = pc_key_named(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->scan, c.scan) << c.name;
        EXPECT_EQ(key->console_code, c.console_code) << c.name;
    }
}

TEST(KeyNames, EveryPrintableCharacterHasAKeyThatTypesIt) {
    // The loop stops at '~', 0x7E, so c never goes past the largest value of a signed char.
    for (char c = ' '; c <= '~'; ++c) {
        const std::optional<PcKey> key = pc_key_named(std::string_view(&c, 1));
        ASSERT_TRUE(key) << c;
        EXPECT_EQ(key->console_code, static_cast<uint8_t>(c));
        // Whether shift is needed is found by trial: if the plain key does not type c, the shifted
        // one must. For 'a' this is false, for 'A' true.
        const bool shifted = pc_key_typed(key->scan, held(false)).console_code != c;
        EXPECT_EQ(pc_key_typed(key->scan, held(shifted)).console_code, c)
            << "the keyboard types '" << c << "' from the same table";
    }
}

TEST(KeyNames, UnknownNamesAreRefused) {
    // The last name is one character but two bytes, and the tab is a single character outside the
    // printable range.
    for (const char* name : {"", "F13", "Foo", "KP*", "\t", "\xC3\xA9"}) {
        EXPECT_FALSE(pc_key_named(name)) << name;
    }
}

TEST(KeyNames, ModifiersChangeWhatAKeyTypes) {
    constexpr uint8_t R = 0x13;
    EXPECT_EQ(pc_key_typed(R, held(false)).console_code, 'r');
    EXPECT_EQ(pc_key_typed(R, held(true)).console_code, 'R');
    EXPECT_EQ(pc_key_typed(R, held(false, false, false, true)).console_code, 'R');
    // Shift and caps lock cancel each other on a letter.
    EXPECT_EQ(pc_key_typed(R, held(true, false, false, true)).console_code, 'r');
    // Ctrl gives the letter's place in the alphabet: 18 for 'r'.
    EXPECT_EQ(pc_key_typed(R, held(false, true)).console_code, 'r' - 'a' + 1);
    EXPECT_EQ(pc_key_typed(R, held(false, false, true)).console_code, 0);
    // Caps lock leaves the digit key alone, while shift changes it to '!'.
    EXPECT_EQ(pc_key_typed(0x02, held(false, false, false, true)).console_code, '1');
    EXPECT_EQ(pc_key_typed(0x02, held(true)).console_code, '!');
    EXPECT_EQ(pc_key_typed(SCAN_UP, held(true)).console_code, 0);
}

TEST_F(ScriptedKeyboard, AKeyIsSeenAtItsTimeAndReleasedTwentyMillisecondsLater) {
    play("wait 100\nkey a\nkey b");
    // read_key waits by moving the clock to the press at 100 ms. The release follows at 120, and
    // the next key at 150 because one key command takes 50 ms.
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(host().now(), at_ms(100));
    EXPECT_EQ(keyboard_port(), 0x1E);
    host().sleep_until(at_ms(120));
    EXPECT_EQ(keyboard_port(), 0x1E | SCAN_BREAK_BIT);
    EXPECT_EQ(read_key(), 'b');
    EXPECT_EQ(host().now(), at_ms(150));
}

TEST_F(ScriptedKeyboard, ThePortHoldsTheLastByteAndEachReadLetsALittleTimePass) {
    play("key a\nwait 100");
    // By 30 ms both the press at 0 and the release at 20 are due, so the port already shows the
    // release.
    host().sleep_until(at_ms(30));
    // The first read takes the press and the release that are due at once;
    // a read that finds nothing new lets a little time pass, never much.
    const Ticks due = host().now();
    EXPECT_EQ(keyboard_port(), 0x1E | SCAN_BREAK_BIT);
    EXPECT_EQ(host().now(), due);
    for (int i = 0; i < 3; ++i) {
        const Ticks before = host().now();
        EXPECT_EQ(keyboard_port(), 0x1E | SCAN_BREAK_BIT);
        EXPECT_GT(host().now(), before);
        EXPECT_LT(host().now(), before + at_ms(1));
    }
}

TEST_F(ScriptedKeyboard, AnExtendedKeyArrivesAsZeroThenItsScanCode) {
    play("key Up\nkey F12\nkey KP+");
    EXPECT_EQ(read_key(), 0);
    // The scan code must still be waiting after the zero, or a program that tests before each read
    // would miss it.
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), SCAN_UP);
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x58);
    // The keypad plus types a character, so it arrives as one byte without a leading zero.
    EXPECT_EQ(read_key(), '+');
}

TEST_F(ScriptedKeyboard, HoldingAKeyRepeatsItAtTheTypematicRate) {
    struct HoldCase {
        const char* script;
        int keys;
    };
    // The counts fit a first repeat at 500 ms and one each 100 ms after it: 1000 ms gives the
    // press and repeats at 500 to 900, six keys, and one more millisecond adds the repeat at 1000.
    for (const HoldCase& c : {HoldCase{"hold a 400", 1}, HoldCase{"hold a 501", 2},
                              HoldCase{"hold a 1000", 6}, HoldCase{"hold a 1001", 7}}) {
        // The trailing wait keeps the script running while the buffer is emptied, as its end would
        // throw.
        play(std::string(c.script) + "\nwait 1000");
        host().sleep_until(at_ms(1050));
        int keys = 0;
        while (key_waiting()) {
            EXPECT_EQ(read_key(), 'a');
            ++keys;
        }
        EXPECT_EQ(keys, c.keys) << c.script;
        EXPECT_EQ(keyboard_port(), 0x1E | SCAN_BREAK_BIT) << c.script;
    }
}

TEST_F(ScriptedKeyboard, AKeyTestThatFindsNothingLetsAtMostAMillisecondPass) {
    play("wait 100\nkey a");
    // The small step in time is what lets a loop of such tests reach a key that is still to come.
    EXPECT_FALSE(key_waiting());
    EXPECT_GT(host().now(), 0u);
    EXPECT_LE(host().now(), at_ms(1));
}

TEST_F(ScriptedKeyboard, DiscardEmptiesTheBufferButKeepsKeysStillToCome) {
    play("type abc");
    // Typed keys come 50 ms apart, so at 60 ms 'a' and 'b' are in the buffer and 'c' is due at
    // 100.
    host().sleep_until(at_ms(60));
    discard_keys();
    EXPECT_LT(host().now(), at_ms(100));
    EXPECT_EQ(read_key(), 'c');
    EXPECT_EQ(host().now(), at_ms(100));
}

TEST_F(ScriptedKeyboard, AKeyTypedIntoAFullBufferIsDropped) {
    play("type abcdefghijklmnop\nwait 100");
    // The sixteenth key comes at 750 ms, so all have been typed by 800. The buffer holds 15, and
    // the newest key, 'p', is the one lost.
    host().sleep_until(at_ms(16 * 50));
    std::string read;
    while (key_waiting()) {
        read += static_cast<char>(read_key());
    }
    EXPECT_EQ(read, "abcdefghijklmno");
}

TEST_F(ScriptedKeyboard, ScrollLockFollowsTheScript) {
    play("scrolllock on\nwait 100\nscrolllock off\nwait 100");
    EXPECT_TRUE(scroll_lock_on());
    // The lock changes at 150 ms and not at 100, because the first scrolllock command itself takes
    // 50 ms.
    host().sleep_until(at_ms(149));
    EXPECT_TRUE(scroll_lock_on());
    host().sleep_until(at_ms(150));
    EXPECT_FALSE(scroll_lock_on());
}

TEST_F(ScriptedKeyboard, TheEndOfTheScriptClosesTheProgram) {
    play("key a");
    EXPECT_EQ(read_key(), 'a');
    // With nothing left in the script, a blocking read throws instead of waiting forever.
    EXPECT_THROW(read_key(), ProgramClosed);

    play("key a\nwait 200");
    EXPECT_THROW(
        {
            for (;;) {
                // The loop ends only by the exception. The script lasts 50 + 200 = 250 ms and an
                // empty test moves the clock by at most 1 ms, so the throw comes shortly after
                // 250.
                if (key_waiting()) {
                    read_key();
                }
            }
        },
        ProgramClosed);
    EXPECT_GE(host().now(), at_ms(250));
    EXPECT_LT(host().now(), at_ms(252));
}

}  // namespace
