#include "platform/host/headless_host.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/pc/frame.hpp"
#include "platform/pc/private/key_events.hpp"
#include "platform/host/png_snapshot.hpp"
#include "platform/pc/private/pointer_events.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/signal_timeline.hpp"

namespace {

SignalEndProbe signal_end_probe = nullptr;

// How far a wait without a limit moves while the script waits for the end of
// the signal; the probe tells the exact moment it ended, so the step only sets
// how often it is asked.
constexpr Ticks SIGNAL_END_STEP = ticks_from_ms(10);

bool source_gives_nothing() { return signal_source() != nullptr && signal_source()->gives_nothing(); }

}  // namespace

void set_signal_end_probe(SignalEndProbe probe) { signal_end_probe = probe; }

HeadlessHost::HeadlessHost(Script script, bool pointer_present) : script_(std::move(script)) {
    reset_input_devices();
    set_pointer_available(pointer_present);
}

Ticks HeadlessHost::action_time(const ScriptAction& action) const {
    const uint64_t repeat_ms =
        action.kind == ScriptActionKind::key_repeats ? repeats_done_ * TYPEMATIC_PERIOD_MS : 0;
    return stretch_start_ + ticks_from_ms(action.at_ms + repeat_ms);
}

Ticks HeadlessHost::end_time() const { return stretch_start_ + ticks_from_ms(script_.end_ms); }

bool HeadlessHost::awaiting_signal_end() const {
    return actions_left() && script_.actions[next_].kind == ScriptActionKind::signal_end &&
           action_time(script_.actions[next_]) <= time_;
}

bool HeadlessHost::closed() { return over_ || (!stretch_pending_ && !actions_left() && time_ >= end_time()); }

void HeadlessHost::apply(const ScriptAction& action) {
    switch (action.kind) {
        case ScriptActionKind::key_press:
        case ScriptActionKind::key_repeats:
            key_make(action.key);
            break;
        case ScriptActionKind::key_release:
            key_break(action.key);
            break;
        case ScriptActionKind::scroll_lock:
            set_scroll_lock(action.on);
            break;
        case ScriptActionKind::pointer_to:
            pointer_moved_to(action.x, action.y);
            break;
        case ScriptActionKind::pointer_buttons:
            pointer_buttons_now(action.buttons);
            break;
        case ScriptActionKind::snap:
            snap_screen(action.path);
            break;
        case ScriptActionKind::signal_end:
            break;
    }
}

void HeadlessHost::step_past(const ScriptAction& action) {
    if (action.kind == ScriptActionKind::key_repeats &&
        action.at_ms + (repeats_done_ + 1) * TYPEMATIC_PERIOD_MS < action.until_ms) {
        ++repeats_done_;
        return;
    }
    repeats_done_ = 0;
    ++next_;
}

void HeadlessHost::snap_screen(const std::string& path) {
    std::string error;
    if (!write_screen_png(frame(), path, error)) {
        std::fprintf(stderr, "zelkora: snap: %s\n", error.c_str());
        all_written_ = false;
    }
}

void HeadlessHost::show_status(const std::string& text) {
    if (text != status_) {
        status_ = text;
        told_nothing_ = source_gives_nothing();
        std::fprintf(stderr, "%s\n", status_title(status_, told_nothing_).c_str());
    }
}

void HeadlessHost::tell_if_nothing_comes() {
    if (source_gives_nothing() != told_nothing_) {
        told_nothing_ = !told_nothing_;
        std::fprintf(stderr, "%s\n", status_title(status_, told_nothing_).c_str());
    }
}

void HeadlessHost::poll_input() { take_due_actions(false); }

bool HeadlessHost::take_due_actions(bool waiting) {
    bool gave_input = false;
    while (!stretch_pending_ && actions_left() && action_time(script_.actions[next_]) <= time_) {
        const ScriptAction& action = script_.actions[next_];
        // A snap shows what the program made of the input before it: it is
        // taken only once the program waits again after that input.
        if (action.kind == ScriptActionKind::snap && (!waiting || gave_input)) {
            return gave_input;
        }
        if (action.kind == ScriptActionKind::signal_end) {
            const Ticks since = action_time(action);
            const std::optional<Ticks> ended =
                signal_end_probe ? signal_end_probe(since) : std::optional<Ticks>(time_);
            if (!ended) {
                return gave_input;
            }
            ++next_;
            if (waiting) {
                stretch_start_ = std::max(since, *ended);
            } else {
                stretch_pending_ = true;
            }
            continue;
        }
        apply(action);
        gave_input = gave_input || action.kind != ScriptActionKind::snap;
        step_past(action);
    }
    return gave_input;
}

void HeadlessHost::wait_for_input(Ticks until) {
    if (take_due_actions(true)) {
        return;  // the wait found input at once
    }
    if (stretch_pending_) {
        // Back from what it did at the end, the program waits for input: it
        // finds none in this wait, and the next stretch starts as it ends.
        if (until != NO_TIME_LIMIT) {
            advance_to(until);
        }
        stretch_start_ = time_;
        stretch_pending_ = false;
        return;
    }
    if (closed()) {
        return;
    }
    if (!actions_left()) {
        if (until == NO_TIME_LIMIT) {
            // Nothing can arrive any more: the script is over.
            advance_to(end_time());
            over_ = true;
        } else {
            advance_to(until);
        }
        return;
    }
    Ticks next = action_time(script_.actions[next_]);
    if (awaiting_signal_end()) {
        next = until == NO_TIME_LIMIT ? time_ + SIGNAL_END_STEP : until;
    }
    advance_to(std::min(until, next));
    take_due_actions(true);
}

void HeadlessHost::sleep_until(Ticks until) { advance_to(until); }

void HeadlessHost::advance_to(Ticks t) {
    if (t > time_) {
        time_ = t;
        timeline_advance_to(time_);
        tell_if_nothing_comes();
    }
}
