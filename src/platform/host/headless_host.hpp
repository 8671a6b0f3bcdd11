#pragma once
// The host without a window: keys and pointer come from a script, time is
// virtual and jumps ahead while the program waits, snapshots go to PNG files.
//
// After a `wait end` the script's clock starts again once the program waits
// for input: at the end itself when the program was waiting then, else when
// the first wait after it is over (the program stopped listening and went on
// with something, such as the menu's discard of keys typed meanwhile).
#include <cstddef>
#include <optional>
#include <string>

#include "platform/host/host.hpp"
#include "platform/host/private/script.hpp"

// The time at which the signal that was on at `since` has ended (or the program
// stopped listening after `since`), or nullopt while it goes on. Without a
// probe the signal counts as already over.
using SignalEndProbe = std::optional<Ticks> (*)(Ticks since);
void set_signal_end_probe(SignalEndProbe probe);

class HeadlessHost final : public Host {
public:
    HeadlessHost(Script script, bool pointer_present);

    bool open_display(std::string&) override { return true; }
    void close_display() override {}
    Ticks now() override { return time_; }
    void poll_input() override;
    void wait_for_input(Ticks until) override;
    void sleep_until(Ticks until) override;
    void tone(unsigned) override {}
    void warp_pointer(int, int) override {}
    bool closed() override;
    bool all_written() override { return all_written_; }
    // Each title the window would take, as a line on standard error.
    void show_status(const std::string& text) override;

private:
    Ticks action_time(const ScriptAction& action) const;
    Ticks end_time() const;
    bool actions_left() const { return next_ < script_.actions.size(); }
    // The next action waits for the end of the signal, which has not come yet.
    bool awaiting_signal_end() const;
    // The actions that are due, `waiting` while the program waits for input;
    // true when they gave the program input. A snap waits for a wait of the
    // program's that comes after the input before it.
    bool take_due_actions(bool waiting);
    void apply(const ScriptAction& action);
    // The run goes on after a snap that failed, and fails at its end.
    void snap_screen(const std::string& path);
    // Moves on to the next action, or to the next repeat of a held key.
    void step_past(const ScriptAction& action);
    // Moves the clock forward; the signal timeline runs up to the new time.
    void advance_to(Ticks t);

    Script script_;
    std::size_t next_ = 0;
    uint64_t repeats_done_ = 0;  // of the next action, while it is a held key's repeats
    Ticks stretch_start_ = 0;  // where the script's clock stands since the last `wait end`
    bool stretch_pending_ = false;  // a `wait end` is over, and the program has not waited since
    Ticks time_ = 0;
    bool over_ = false;
    bool all_written_ = true;
    // The line again when the source starts or stops giving nothing.
    void tell_if_nothing_comes();

    std::string status_;  // the last one told, not told again
    bool told_nothing_ = false;
};
