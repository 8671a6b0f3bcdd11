/*
 * Checks how script text becomes a list of timed actions and an end time. Each line is placed at a
 * running clock and moves it on by the time it takes, and "wait end" sets that clock back to 0.
 * Tests of good scripts go through parsed() and compare kinds and times with timeline_of(), then
 * look at single fields such as keys, buttons or paths. Tests of bad scripts call parse_script()
 * directly and compare its message, which names the line at fault.
 */
#include "platform/host/private/script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = ScriptActionKind;

Script parsed(const std::string& text) {
    Script script;
    std::string error;
    // An EXPECT, since an ASSERT can only stand in a function that returns void. After a failure
    // the caller still gets a script, so tests that index into it may check its size first.
    EXPECT_TRUE(parse_script(text, script, error)) << error;
    return script;
}

// What a test compares: the kind and time of each action.
struct Timed {
    Kind kind;
    uint64_t at_ms;
    bool operator==(const Timed&) const = default;
};

std::vector<Timed> timeline_of(const Script& script) {
    std::vector<Timed> timed;
    for (const ScriptAction& a : script.actions) {
        timed.push_back({a.kind, a.at_ms});
    }
    return timed;
}

// Lets GoogleTest print a differing timeline in readable form. The kind is a scoped enum, which
// has no stream output of its own, so its number is shown.
void PrintTo(const Timed& t, std::ostream* out) {
    *out << "{kind " << static_cast<int>(t.kind) << " at " << t.at_ms << " ms}";
}

TEST(Script, KeysArriveFiftyMillisecondsApartAndAreHeldTwenty) {
    const Script script = parsed("key r\ntype R7");
    const std::vector<Timed> expected = {
        {Kind::key_press, 0},   {Kind::key_release, 20}, {Kind::key_press, 50},
        {Kind::key_release, 70}, {Kind::key_press, 100}, {Kind::key_release, 120},
    };
    EXPECT_EQ(timeline_of(script), expected);
    // Three keys of 50 ms each: the end lies 30 ms after the last release, where a following line
    // would start.
    EXPECT_EQ(script.end_ms, 150u);
    EXPECT_EQ(script.actions[0].key.console_code, 'r');
    EXPECT_EQ(script.actions[2].key.console_code, 'R');
    // R and r are the same physical key, so the scan code agrees and only the console code
    // differs.
    EXPECT_EQ(script.actions[2].key.scan, script.actions[0].key.scan);
    EXPECT_EQ(script.actions[4].key.console_code, '7');
}

// The repeats themselves come as time passes (the headless host's tests), so a
// hold of any length is three actions.
TEST(Script, AHoldIsAPressItsRepeatsAndARelease) {
    const Script script = parsed("hold F1 750\ndown Esc\nup Esc");
    // The hold is released at 750 ms and the next line starts 30 ms later. "down" and "up" take 50
    // ms each, which gives 780, 830 and the end at 880.
    const std::vector<Timed> expected = {
        {Kind::key_press, 0},     {Kind::key_repeats, 500}, {Kind::key_release, 750},
        {Kind::key_press, 780},   {Kind::key_release, 830},
    };
    EXPECT_EQ(timeline_of(script), expected);
    EXPECT_EQ(script.actions[1].until_ms, 750u);
    EXPECT_EQ(script.actions[1].key.scan, script.actions[0].key.scan);
    EXPECT_EQ(script.end_ms, 880u);

    // The first repeat would fall at 500 ms, just when the key is let go, so a hold of exactly
    // that length has none.
    const std::vector<Timed> no_repeats = {{Kind::key_press, 0}, {Kind::key_release, 500}};
    EXPECT_EQ(timeline_of(parsed("hold F1 500")), no_repeats);

    const Script longest = parsed("hold a 1000000000");
    ASSERT_EQ(longest.actions.size(), 3u);
    EXPECT_EQ(longest.actions[1].until_ms, 1'000'000'000u);
}

TEST(Script, PointerLinesKeepTheButtonState) {
    const Script script =
        parsed("mouse 639 479\npress left\nclick right\nrelease left\nscrolllock on");
    const std::vector<Timed> expected = {
        {Kind::pointer_to, 0},        {Kind::pointer_buttons, 50}, {Kind::pointer_buttons, 100},
        {Kind::pointer_buttons, 120}, {Kind::pointer_buttons, 150}, {Kind::scroll_lock, 200},
    };
    ASSERT_EQ(timeline_of(script), expected);
    EXPECT_EQ(script.actions[0].x, 639);
    EXPECT_EQ(script.actions[0].y, 479);
    // Left is bit 1 and right is bit 2. The click adds right to the held left, giving 3, and its
    // release goes back to 1 rather than 0.
    EXPECT_EQ(script.actions[1].buttons, 1);
    EXPECT_EQ(script.actions[2].buttons, 3);
    EXPECT_EQ(script.actions[3].buttons, 1);
    EXPECT_EQ(script.actions[4].buttons, 0);
    EXPECT_TRUE(script.actions[5].on);
}

TEST(Script, WaitEndStartsANewStretchAndSnapTakesNoTime) {
    const Script script = parsed("wait 1000\nsnap a.png\nwait end\nkey a\nsnap /tmp/b.png");
    const std::vector<Timed> expected = {
        {Kind::snap, 1000}, {Kind::signal_end, 1000}, {Kind::key_press, 0},
        {Kind::key_release, 20}, {Kind::snap, 50},
    };
    EXPECT_EQ(timeline_of(script), expected);
    // The end counts from the last "wait end", not from the start of the script. The snap at 50 ms
    // adds nothing to it.
    EXPECT_EQ(script.end_ms, 50u);
    EXPECT_EQ(script.actions[0].path, "a.png");
    EXPECT_EQ(script.actions[4].path, "/tmp/b.png");
}

TEST(Script, CommentsBlankLinesAndTheHashKey) {
    const Script script = parsed("# a comment\n\n   \r\n  key #  # the hash key\n"
                                 "type a #b\ntype #1\nwait 10 # settle\n");
    std::string typed;
    for (const ScriptAction& a : script.actions) {
        if (a.kind == Kind::key_press) {
            typed += static_cast<char>(a.key.console_code);
        }
    }
    // A # is a key right after "key" and text at the start of what "type" is given, but after a
    // space behind that text it opens a comment. So "type a #b" types only a.
    EXPECT_EQ(typed, "#a#1");
    // Four presses of 50 ms and the wait of 10 ms make 210; comments and blank lines take no time.
    EXPECT_EQ(script.end_ms, 4 * 50u + 10);
}

struct BadLine {
    const char* text;
    const char* error;
};

// Each error is compared as a prefix, so some entries stop before the end of the message. Several
// lines sit just past a limit: 1001 presses, a hold of 1000000001 ms, x 640 and y 480.
constexpr BadLine BAD_LINES[] = {
    {"jump 5", "script line 3: unknown action 'jump'"},
    {"key Foo", "script line 3: unknown key 'Foo'"},
    {"key", "script line 3: expected key K"},
    {"key a b", "script line 3: 'b' is not a number of presses from 1 to 1000"},
    {"key a 0", "script line 3: '0' is not a number of presses"},
    {"key a 1001", "script line 3: '1001' is not a number of presses"},
    {"key a 2 3", "script line 3: unexpected '3' after key K or key K N"},
    {"type", "script line 3: expected type TEXT"},
    {"type caf\xC3\xA9", "script line 3: cannot type"},
    {"down F13", "script line 3: unknown key 'F13'"},
    {"hold a", "script line 3: expected hold K MS"},
    {"hold a # 500", "script line 3: expected hold K MS"},
    {"hold a soon", "script line 3: 'soon' is not a number of milliseconds"},
    {"hold a 1000000001", "script line 3: '1000000001' is not a number of milliseconds"},
    {"wait", "script line 3: expected wait MS or wait end"},
    {"wait -5", "script line 3: '-5' is not a number of milliseconds"},
    {"wait 1.5", "script line 3: '1.5' is not a number of milliseconds"},
    {"mouse 10", "script line 3: expected mouse X Y"},
    {"mouse 640 0", "script line 3: mouse position 640 0 is not on the 640 x 480 screen"},
    {"mouse 0 480", "script line 3: mouse position"},
    {"mouse -1 5", "script line 3: mouse position"},
    {"mouse x y", "script line 3: mouse position"},
    {"click top", "script line 3: unknown button 'top'"},
    {"press", "script line 3: expected press left, right or middle"},
    {"scrolllock maybe", "script line 3: expected scrolllock on or scrolllock off"},
    {"snap", "script line 3: expected snap FILE.png"},
};

TEST(Script, ABadLineIsReportedWithItsNumber) {
    for (const BadLine& bad : BAD_LINES) {
        Script script;
        std::string error;
        // The bad line comes third, after a key and a comment, which shows that comment lines are
        // counted. The good line after it must not turn the result into a success.
        EXPECT_FALSE(parse_script(std::string("key a\n# fine so far\n") + bad.text + "\nkey b",
                                  script, error))
            << bad.text;
        EXPECT_EQ(error.rfind(bad.error, 0), 0u) << bad.text << " gave: " << error;
    }
}

TEST(Script, AKeyWithACountIsPressedThatManyTimes) {
    const Script script = parsed("key Right 3\nkey Right # once\nkey # 2\n");
    std::vector<Timed> expected;
    // The lines give 3 + 1 + 2 presses, six in all, 50 ms apart. "# once" is a comment, while "key
    // # 2" presses the hash key twice.
    for (uint64_t at = 0; at < 6 * 50; at += 50) {
        expected.push_back({Kind::key_press, at});
        expected.push_back({Kind::key_release, at + 20});
    }
    EXPECT_EQ(timeline_of(script), expected);
    // Each press has its release behind it, so action 8 is the fifth press, the first of the hash
    // key.
    EXPECT_EQ(script.actions[8].key.console_code, '#');
    EXPECT_EQ(script.end_ms, 300u);
}

TEST(Script, AByteOrderMarkIsTakenForWhatItIs) {
    // The three bytes are the UTF-8 byte order mark. Left in place they would become part of the
    // first word and make it an unknown action.
    const Script script = parsed("\xEF\xBB\xBFkey a\n");
    ASSERT_EQ(script.actions.size(), 2u);
    EXPECT_EQ(script.actions[0].key.console_code, 'a');
}

// An error shows at most 40 characters of what the line held, every byte that
// is not printable ASCII as \xNN.
TEST(Script, AnErrorShowsWhatItQuotesCutAndEscaped) {
    const struct {
        // A std::string and not a char pointer, since one case is three zero bytes, which a C
        // string would end before.
        std::string line;
        const char* error;
    } cases[] = {
        {"key " + std::string(50'000, 'W'), "script line 1: unknown key 'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW...'"},
        {"key \x1B[2J\x07", "script line 1: unknown key '\\x1B[2J\\x07'"},
        {std::string("\0\0\0", 3), "script line 1: unknown action '\\x00\\x00\\x00'"},
        {"mouse \x01 \xFF", "script line 1: mouse position \\x01 \\xFF is not on the 640 x 480 screen"},
        {"type caf\xC3\xA9", "script line 1: cannot type '\\xC3'"},
    };
    for (const auto& c : cases) {
        Script script;
        std::string error;
        EXPECT_FALSE(parse_script(c.line, script, error));
        // Here the whole message must match, so the cut after 40 characters and each escape are
        // checked exactly.
        EXPECT_EQ(error, c.error);
    }
}

// Enough for any session a person or a program would script; an endless
// stream is refused within the first megabyte.
TEST(Script, WhatAScriptMayHoldIsBounded) {
    Script script;
    std::string error;
    // One byte over the limit of 1 << 20, made of newlines alone, so it is the size and not the
    // number of actions that refuses it.
    EXPECT_FALSE(parse_script(std::string((1 << 20) + 1, '\n'), script, error));
    EXPECT_EQ(error, "script too large: more than 1048576 bytes");
    std::string presses;
    for (int i = 0; i < 100; ++i) {
        presses += "key a 1000\n";
    }
    EXPECT_TRUE(parse_script(presses, script, error)) << error;
    EXPECT_EQ(script.actions.size(), 200'000u);
    EXPECT_FALSE(parse_script(presses + "key b\n", script, error));
    EXPECT_EQ(error, "script line 101: the script holds more than 200000 actions");
}

TEST(Script, TheClockOfAStretchIsBounded) {
    std::string text;
    // A thousand waits of 1,000,000,000 ms add up to exactly the 1,000,000,000,000 ms allowed, so
    // the text passes and a single key after it does not.
    for (int i = 0; i < 1000; ++i) {
        text += "wait 1000000000\n";
    }
    Script script;
    std::string error;
    EXPECT_TRUE(parse_script(text, script, error)) << error;
    EXPECT_FALSE(parse_script(text + "key a\n", script, error));
    EXPECT_EQ(error, "script line 1001: the script would run longer than 1000000000000 ms");
    EXPECT_TRUE(parse_script(text + "wait end\n" + text, script, error))
        << "each stretch after a wait end has a clock of its own";
}

TEST(Script, AFileThatCannotBeReadIsNamedWithTheReason) {
    const std::string dir = ::testing::TempDir();
    const struct {
        std::string path;
        // The reason is the system's own text. On Linux a directory can be opened for reading and
        // fails only once it is read, so the second case covers an error that comes after opening.
        const char* reason;
    } unreadable[] = {
        {"/nonexistent/run.txt", "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const auto& file : unreadable) {
        Script script;
        std::string error;
        EXPECT_FALSE(read_script_file(file.path, script, error));
        EXPECT_EQ(error, "cannot read the script " + file.path + ": " + file.reason);
    }
}

}  // namespace
