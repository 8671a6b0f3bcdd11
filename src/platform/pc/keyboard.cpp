#include "platform/pc/keyboard.hpp"

#include <array>
#include <cstddef>
#include <optional>

#include "platform/host/host.hpp"
#include "platform/pc/private/key_events.hpp"
#include "platform/signal/signal_timeline.hpp"

namespace {

// The BIOS ring has sixteen slots and keeps one free to tell full from empty.
constexpr std::size_t BUFFER_KEYS = 15;
// A key test that finds nothing lets this much time pass, no more, so that a
// discard of waiting keys never swallows a key still to come.
constexpr Ticks KEY_TEST_WAIT = ticks_from_ms(1);
// A loop that only reads the port must still let time pass; while the timing
// runs, a read waits for the next pixel-clock tick or key instead.
constexpr Ticks PORT_READ_WAIT = PIT_CLOCK / 10000;

constexpr uint8_t SHIFT_AND_LOCK_SCANS[] = {
    0x1D,  // Ctrl
    0x2A,  // left Shift
    0x36,  // right Shift
    0x38,  // Alt
    0x3A,  // Caps Lock
    0x45,  // Num Lock
    0x46,  // Scroll Lock
};

struct Keyboard {
    std::array<PcKey, BUFFER_KEYS> buffer{};
    std::size_t first = 0;
    std::size_t count = 0;
    std::optional<uint8_t> scan_to_follow;  // after an extended key's 0
    uint8_t port = 0;
    bool scroll_lock = false;
};

Keyboard keyboard;

bool is_shift_or_lock(uint8_t scan) {
    for (uint8_t s : SHIFT_AND_LOCK_SCANS) {
        if (s == scan) {
            return true;
        }
    }
    return false;
}

void buffer_key(PcKey key) {
    if (keyboard.count == BUFFER_KEYS) {
        return;
    }
    keyboard.buffer[(keyboard.first + keyboard.count) % BUFFER_KEYS] = key;
    ++keyboard.count;
}

PcKey take_key() {
    const PcKey key = keyboard.buffer[keyboard.first];
    keyboard.first = (keyboard.first + 1) % BUFFER_KEYS;
    --keyboard.count;
    return key;
}

bool key_ready() { return keyboard.scan_to_follow.has_value() || keyboard.count > 0; }

}  // namespace

void key_make(PcKey key) {
    keyboard.port = key.scan;
    if (!is_shift_or_lock(key.scan)) {
        buffer_key(key);
    }
}

void key_break(PcKey key) { keyboard.port = static_cast<uint8_t>(key.scan | SCAN_BREAK_BIT); }

void set_scroll_lock(bool on) { keyboard.scroll_lock = on; }

void reset_keyboard() { keyboard = Keyboard{}; }

bool key_waiting() {
    check_open();
    host().poll_input();
    if (key_ready()) {
        return true;
    }
    host().wait_for_input(host().now() + KEY_TEST_WAIT);
    return key_ready();
}

int read_key() {
    if (keyboard.scan_to_follow) {
        const uint8_t scan = *keyboard.scan_to_follow;
        keyboard.scan_to_follow.reset();
        return scan;
    }
    for (;;) {
        check_open();
        host().poll_input();
        if (keyboard.count > 0) {
            break;
        }
        host().wait_for_input(NO_TIME_LIMIT);
    }
    const PcKey key = take_key();
    if (key.console_code == 0) {
        keyboard.scan_to_follow = key.scan;
    }
    return key.console_code;
}

void discard_keys() {
    while (key_waiting()) {
        read_key();
    }
}

// The wait takes in the input that is due on its way.
uint8_t keyboard_port() {
    check_open();
    timeline_wait_event(PORT_READ_WAIT);
    return keyboard.port;
}

bool scroll_lock_on() {
    check_open();
    host().poll_input();
    return keyboard.scroll_lock;
}
