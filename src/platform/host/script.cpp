/*
 * Turns script text into a list of timed actions. parse_script cuts the text into lines and feeds
 * them to one ScriptBuilder, which picks a handler by the first word; the handler checks its
 * words, appends actions at the clock cursor_ms_ and, for most actions, moves that clock on.
 * Faults travel back as strings, an empty one meaning success, and the first fault ends the parse
 * with the caller's Script untouched. The clock and the button state carry over between lines, so
 * lines must go in from first to last.
 */
#include "platform/host/private/script.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/pc/frame.hpp"
#include "platform/pc/number_text.hpp"

namespace {

// Shorter than KEY_SPACING_MS, so a typed key is released before the next one is pressed and the
// actions stay in time order.
constexpr uint64_t KEY_HELD_MS = 20;
constexpr uint64_t KEY_SPACING_MS = 50;  // successive keys arrive as if typed
constexpr uint64_t CLICK_HELD_MS = 20;
constexpr uint64_t ACTION_SPACING_MS = 50;
constexpr uint64_t AFTER_HOLD_MS = 30;
// Far beyond any session, and small enough that ticks never overflow, however
// many lines add up.
constexpr uint64_t LONGEST_WAIT_MS = 1'000'000'000;
// Checked after each line, and one line adds little more than LONGEST_WAIT_MS at most, so the
// 64-bit clock cannot wrap before the check. A `wait end` restarts the clock, so the limit holds
// for each stretch on its own.
constexpr uint64_t LONGEST_SCRIPT_MS = 1'000 * LONGEST_WAIT_MS;
// Far beyond any script a person or a program writes, and small enough that
// an endless stream (/dev/zero) is refused within a moment.
constexpr std::size_t LARGEST_SCRIPT_BYTES = std::size_t{1} << 20;
constexpr std::size_t MOST_ACTIONS = 200'000;
constexpr uint64_t MOST_KEY_PRESSES = 1'000;
// What an error shows of a word, at most; bytes that are not printable ASCII as \xNN.
constexpr std::size_t SHOWN_CHARS = 40;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// One bit for each button, so that a single byte can hold several buttons down at once.
constexpr uint8_t LEFT_BUTTON = 1;
constexpr uint8_t RIGHT_BUTTON = 2;
constexpr uint8_t MIDDLE_BUTTON = 4;

constexpr std::string_view BLANKS = " \t";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words are views into the line and live no longer than its text. None is empty, which is why
// callers may look at front() without a check.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = line.find_first_not_of(BLANKS);
    while (at != std::string_view::npos) {
        // The last word has no blank after it: find_first_of then gives npos, which min cuts to
        // the end of the line.
        const std::size_t end = std::min(line.find_first_of(BLANKS, at), line.size());
        words.push_back(line.substr(at, end - at));
        at = line.find_first_not_of(BLANKS, end);
    }
    return words;
}

std::string shown(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text.substr(0, SHOWN_CHARS)) {
        // A plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // index HEX out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            result += {'\\', 'x', HEX[byte >> 4], HEX[byte & 0x0F]};
        } else {
            result += c;
        }
    }
    // The limit counts bytes of the input, so escapes can make the result up to four times as
    // long.
    return text.size() > SHOWN_CHARS ? result + "..." : result;
}

std::string quoted(std::string_view text) { return "'" + shown(text) + "'"; }

std::optional<uint64_t> whole_number(std::string_view text) { return number_in_text<uint64_t>(text); }

// Builds the actions of a script line by line, keeping the script's clock.
class ScriptBuilder {
public:
    // Each returns an empty string, or what is wrong with the line.
    std::string line(std::string_view text, uint32_t number);
    std::string action(std::string_view text);
    // Moves the script out, so the builder is spent afterwards.
    Script finish() {
        script_.end_ms = cursor_ms_;
        return std::move(script_);
    }

private:
    using Words = std::vector<std::string_view>;

    std::string key(const Words& args);
    std::string type(std::string_view text);
    std::string down_or_up(const Words& args, ScriptActionKind kind);
    std::string hold(const Words& args);
    std::string scroll_lock(const Words& args);
    std::string wait(const Words& args);
    std::string mouse(const Words& args);
    std::string button(const Words& args, std::string_view action);
    std::string snap(const Words& args);

    static std::string expect_words(const Words& args, std::size_t least, std::size_t most,
                                    std::string_view usage);
    static std::string expect_words(const Words& args, std::size_t count, std::string_view usage) {
        return expect_words(args, count, count, usage);
    }
    static std::string key_named(std::string_view name, PcKey& key);
    static std::string milliseconds(std::string_view text, uint64_t& ms);

    // The reference holds until the next add, which may move the vector's storage. Nothing is
    // sorted here: callers must add actions in the order they happen.
    ScriptAction& add(uint64_t at_ms, ScriptActionKind kind) {
        ScriptAction& action = script_.actions.emplace_back();
        action.at_ms = at_ms;
        action.kind = kind;
        return action;
    }
    void press(uint64_t at_ms, PcKey k) { add(at_ms, ScriptActionKind::key_press).key = k; }
    void release(uint64_t at_ms, PcKey k) { add(at_ms, ScriptActionKind::key_release).key = k; }
    // Each action carries the whole button state, not the change. Pressing left and then right
    // gives 1 and then 3.
    void set_buttons(uint64_t at_ms, uint8_t buttons) {
        buttons_ = buttons;
        add(at_ms, ScriptActionKind::pointer_buttons).buttons = buttons;
    }
    uint8_t with_button(uint8_t bit) const { return static_cast<uint8_t>(buttons_ | bit); }
    uint8_t without_button(uint8_t bit) const { return static_cast<uint8_t>(buttons_ & ~bit); }
    // At clock 100 the key goes down at 100 and up at 120, and the next action starts at 150.
    void type_key(PcKey k) {
        press(cursor_ms_, k);
        release(cursor_ms_ + KEY_HELD_MS, k);
        cursor_ms_ += KEY_SPACING_MS;
    }

    Script script_;
    uint32_t line_number_ = 0;
    // Time within the current stretch, where the next line's action begins.
    uint64_t cursor_ms_ = 0;
    uint8_t buttons_ = 0;
};

// A word that begins with `#` starts a comment, except as the first word after
// the action, which may be the key `#` itself.
std::string ScriptBuilder::expect_words(const Words& args, std::size_t least, std::size_t most,
                                        std::string_view usage) {
    std::size_t words = args.size();
    // For `key A # note` the count stops at 1, while `key # 3` counts both words. Only the count
    // is cut: args keeps the comment's words, so a handler with an optional argument must look for
    // `#` itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].front() == '#') {
            words = i;
            break;
        }
    }
    if (words < least) {
        return "expected " + std::string(usage);
    }
    if (words > most) {
        return "unexpected " + quoted(args[most]) + " after " + std::string(usage);
    }
    return {};
}

std::string ScriptBuilder::key_named(std::string_view name, PcKey& key) {
    const std::optional<PcKey> found = pc_key_named(name);
    if (!found) {
        return "unknown key " + quoted(name);
    }
    key = *found;
    return {};
}

// Zero is accepted. A number above LONGEST_WAIT_MS gets the same message as a word that is no
// number, and ms is set only on success.
std::string ScriptBuilder::milliseconds(std::string_view text, uint64_t& ms) {
    const std::optional<uint64_t> value = whole_number(text);
    if (!value || *value > LONGEST_WAIT_MS) {
        return quoted(text) + " is not a number of milliseconds";
    }
    ms = *value;
    return {};
}

std::string ScriptBuilder::line(std::string_view text, uint32_t number) {
    line_number_ = number;
    std::string fault = action(text);
    // The limits are tested after the handler has already added its actions, so a builder that
    // reported a fault must be dropped, as parse_script does.
    if (fault.empty() && cursor_ms_ > LONGEST_SCRIPT_MS) {
        fault = "the script would run longer than " + std::to_string(LONGEST_SCRIPT_MS) + " ms";
    }
    if (fault.empty() && script_.actions.size() > MOST_ACTIONS) {
        fault = "the script holds more than " + std::to_string(MOST_ACTIONS) + " actions";
    }
    return fault;
}

std::string ScriptBuilder::action(std::string_view text) {
    const Words words = words_of(text);
    if (words.empty() || words[0].front() == '#') {
        return {};
    }
    const std::string_view action = words[0];
    const Words args(words.begin() + 1, words.end());
    if (action == "key") return key(args);
    // Takes the raw rest of the line, since split words would lose the blanks inside the text.
    // Only blanks come before the first word, so find lands on the action itself.
    if (action == "type") return type(text.substr(text.find(action) + action.size()));
    if (action == "down") return down_or_up(args, ScriptActionKind::key_press);
    if (action == "up") return down_or_up(args, ScriptActionKind::key_release);
    if (action == "hold") return hold(args);
    if (action == "scrolllock") return scroll_lock(args);
    if (action == "wait") return wait(args);
    if (action == "mouse") return mouse(args);
    if (action == "click" || action == "press" || action == "release") {
        return button(args, action);
    }
    if (action == "snap") return snap(args);
    return "unknown action " + quoted(action);
}

// `key K N` presses K N times, as N lines of `key K` would.
std::string ScriptBuilder::key(const Words& args) {
    PcKey k{};
    std::string fault = expect_words(args, 1, 2, "key K or key K N");
    if (fault.empty()) fault = key_named(args[0], k);
    std::optional<uint64_t> presses = 1;
    // In `key A # note` the second word opens a comment and the count stays 1.
    if (fault.empty() && args.size() > 1 && args[1].front() != '#') {
        presses = whole_number(args[1]);
        if (!presses || *presses < 1 || *presses > MOST_KEY_PRESSES) {
            fault = quoted(args[1]) + " is not a number of presses from 1 to " + std::to_string(MOST_KEY_PRESSES);
        }
    }
    // The fault must be tested first: after a bad count presses may be empty and must not be read.
    for (uint64_t i = 0; fault.empty() && i < *presses; ++i) {
        type_key(k);
    }
    return fault;
}

std::string ScriptBuilder::type(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(BLANKS), text.size()));
    // The text may begin with '#'; a comment needs a blank before it.
    for (std::size_t i = 1; i < text.size(); ++i) {
        // `a#b # note` becomes `a#b`, because the first `#` has no blank before it.
        if (text[i] == '#' && is_blank(text[i - 1])) {
            text = text.substr(0, i);
            break;
        }
    }
    // For empty text find_last_not_of gives npos, and npos + 1 wraps to 0, so the text stays
    // empty.
    text = text.substr(0, text.find_last_not_of(BLANKS) + 1);
    if (text.empty()) {
        return "expected type TEXT";
    }
    // All characters are looked up before any is typed, so a refused line adds no actions.
    std::vector<PcKey> keys;
    for (char c : text) {
        const std::optional<PcKey> k = pc_key_named(std::string_view(&c, 1));
        if (!k) {
            return "cannot type " + quoted(std::string_view(&c, 1));
        }
        keys.push_back(*k);
    }
    for (const PcKey& k : keys) {
        type_key(k);
    }
    return {};
}

// Adds a single action: a key put down stays down until a later release, and gets no repeats,
// which come from hold.
std::string ScriptBuilder::down_or_up(const Words& args, ScriptActionKind kind) {
    PcKey k{};
    std::string fault = expect_words(
        args, 1, kind == ScriptActionKind::key_press ? "down K" : "up K");
    if (fault.empty()) fault = key_named(args[0], k);
    if (fault.empty()) {
        add(cursor_ms_, kind).key = k;
        cursor_ms_ += KEY_SPACING_MS;
    }
    return fault;
}

std::string ScriptBuilder::hold(const Words& args) {
    PcKey k{};
    uint64_t held_ms = 0;
    std::string fault = expect_words(args, 2, "hold K MS");
    if (fault.empty()) fault = key_named(args[0], k);
    if (fault.empty()) fault = milliseconds(args[1], held_ms);
    if (!fault.empty()) {
        return fault;
    }
    // `hold K 700` at clock 1000 presses at 1000, repeats at 1500 and 1600, releases at 1700 and
    // leaves the clock at 1730. A hold of exactly 500 ms has no repeats.
    press(cursor_ms_, k);
    // The repeats come as time passes: a long hold costs no more than a short one.
    if (held_ms > TYPEMATIC_DELAY_MS) {
        ScriptAction& repeats = add(cursor_ms_ + TYPEMATIC_DELAY_MS, ScriptActionKind::key_repeats);
        repeats.key = k;
        repeats.until_ms = cursor_ms_ + held_ms;
    }
    release(cursor_ms_ + held_ms, k);
    cursor_ms_ += held_ms + AFTER_HOLD_MS;
    return {};
}

std::string ScriptBuilder::scroll_lock(const Words& args) {
    std::string fault = expect_words(args, 1, "scrolllock on or scrolllock off");
    if (fault.empty() && args[0] != "on" && args[0] != "off") {
        fault = "expected scrolllock on or scrolllock off, not " + quoted(args[0]);
    }
    if (fault.empty()) {
        add(cursor_ms_, ScriptActionKind::scroll_lock).on = args[0] == "on";
        cursor_ms_ += ACTION_SPACING_MS;
    }
    return fault;
}

std::string ScriptBuilder::wait(const Words& args) {
    std::string fault = expect_words(args, 1, "wait MS or wait end");
    if (!fault.empty()) {
        return fault;
    }
    if (args[0] == "end") {
        // The marker keeps its time in the old stretch, and the clock then starts again from 0.
        // After `wait 200`, `wait end` and `wait 50`, a snap is due 50 ms after the signal's end.
        // Times in the list therefore rise within a stretch, not across it.
        add(cursor_ms_, ScriptActionKind::signal_end);
        cursor_ms_ = 0;
        return {};
    }
    uint64_t ms = 0;
    fault = milliseconds(args[0], ms);
    if (fault.empty()) {
        cursor_ms_ += ms;
    }
    return fault;
}

std::string ScriptBuilder::mouse(const Words& args) {
    std::string fault = expect_words(args, 2, "mouse X Y");
    if (!fault.empty()) {
        return fault;
    }
    const std::optional<uint64_t> x = whole_number(args[0]);
    const std::optional<uint64_t> y = whole_number(args[1]);
    // Compared at full 64-bit width, so a huge number is refused before the narrowing to int could
    // change it.
    if (!x || !y || *x >= SCREEN_WIDTH || *y >= SCREEN_HEIGHT) {
        return "mouse position " + shown(args[0]) + " " + shown(args[1]) + " is not on the 640 x 480 screen";
    }
    ScriptAction& move = add(cursor_ms_, ScriptActionKind::pointer_to);
    move.x = static_cast<int>(*x);
    move.y = static_cast<int>(*y);
    cursor_ms_ += ACTION_SPACING_MS;
    return {};
}

std::string ScriptBuilder::button(const Words& args, std::string_view action) {
    const std::string usage = std::string(action) + " left, right or middle";
    std::string fault = expect_words(args, 1, usage);
    if (!fault.empty()) {
        return fault;
    }
    // 0 stands for a word that names no button.
    const uint8_t bit = args[0] == "left"     ? LEFT_BUTTON
                        : args[0] == "right"  ? RIGHT_BUTTON
                        : args[0] == "middle" ? MIDDLE_BUTTON
                                              : 0;
    if (bit == 0) {
        return "unknown button " + quoted(args[0]) + " (left, right or middle)";
    }
    // Other buttons keep their state: clicking right while left is held gives 3 and then 1. A
    // click on a button already down ends with it up.
    if (action == "click") {
        set_buttons(cursor_ms_, with_button(bit));
        set_buttons(cursor_ms_ + CLICK_HELD_MS, without_button(bit));
    } else {
        set_buttons(cursor_ms_, action == "press" ? with_button(bit) : without_button(bit));
    }
    cursor_ms_ += ACTION_SPACING_MS;
    return {};
}

std::string ScriptBuilder::snap(const Words& args) {
    std::string fault = expect_words(args, 1, "snap FILE.png");
    if (fault.empty()) {
        // The clock stays where it is, so the next action can fall on the same millisecond, and
        // their order in the list decides. The line number is kept because the path is checked
        // only after parsing.
        ScriptAction& snap = add(cursor_ms_, ScriptActionKind::snap);
        snap.path = args[0];
        snap.line = line_number_;
    }
    return fault;
}

}  // namespace

bool parse_script(std::string_view text, Script& script, std::string& error) {
    if (text.size() > LARGEST_SCRIPT_BYTES) {
        error = "script too large: more than " + std::to_string(LARGEST_SCRIPT_BYTES) + " bytes";
        return false;
    }
    // Some editors begin a UTF-8 file with its byte-order mark.
    if (text.starts_with(BYTE_ORDER_MARK)) {
        text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    ScriptBuilder builder;
    uint32_t line_number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++line_number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; min keeps the cut within the text. A newline at the
        // very end starts no further line.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Lines ending in CR LF would otherwise carry the CR into their last word.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string fault = builder.line(line, line_number);
        if (!fault.empty()) {
            error = "script line " + std::to_string(line_number) + ": " + fault;
            return false;
        }
    }
    script = builder.finish();
    return true;
}

bool read_script_file(const std::string& path, Script& script, std::string& error) {
    // The caller passes errno at once, before the string building here can change it.
    const auto refuse = [&](int cause) {
        error = "cannot read the script " + path + ": " + std::strerror(cause);
        return false;
    };
    // A directory opens, and only the reading fails: that must not read as an empty script.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                              std::fclose);
    if (!file) {
        return refuse(errno);
    }
    // One byte past the largest script is enough to refuse an endless stream.
    std::string text;
    char chunk[1 << 16];
    // Reading stops once the text passes the limit, at most one chunk beyond it, and parse_script
    // then refuses it by its size.
    for (std::size_t got; text.size() <= LARGEST_SCRIPT_BYTES && (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
        text.append(chunk, got);
    }
    // fread returns 0 both at the end of the file and on a failure; ferror tells them apart.
    if (std::ferror(file.get())) {
        return refuse(errno);
    }
    return parse_script(text, script, error);
}
