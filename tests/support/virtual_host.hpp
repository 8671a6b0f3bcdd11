#pragma once
// A host for unit tests: virtual time that moves only when the program waits,
// running the signal timeline on the way, and input from actions scheduled at
// given times.
#include <algorithm>
#include <functional>
#include <map>

#include "platform/signal/signal_timeline.hpp"
#include "support/test_host.hpp"

class VirtualHost : public TestHost {
public:
    // `action` runs when the program looks at its input at or after `at`.
    void at(Ticks when, std::function<void()> action) { actions_.emplace(when, std::move(action)); }

    Ticks now() override { return now_; }
    void poll_input() override {
        while (!actions_.empty() && actions_.begin()->first <= now_) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }
    void wait_for_input(Ticks until) override {
        // Waiting for ever with nothing to come would hang the test: end the run instead.
        if (actions_.empty() && until - now_ > ticks_from_ms(3600 * 1000)) {
            closed_ = true;
            return;
        }
        if (!actions_.empty() && actions_.begin()->first < until) {
            until = std::max(now_, actions_.begin()->first);
        }
        advance(until);
        poll_input();
    }
    void sleep_until(Ticks until) override { advance(until); }
    bool closed() override { return closed_; }

private:
    void advance(Ticks until) {
        if (until > now_) {
            now_ = until;
            timeline_advance_to(now_);
        }
    }
    Ticks now_ = 0;
    bool closed_ = false;
    std::multimap<Ticks, std::function<void()>> actions_;
};
