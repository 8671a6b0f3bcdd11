#pragma once
// A host for tests: the display opens (unless a test says otherwise), time
// stands at 0 and everything else does nothing. ScopedTestHost makes it the
// active host for the life of a test.
#include <string>

#include "platform/host/host.hpp"

class TestHost : public Host {
public:
    bool display_available = true;
    std::string display_error = "no display in this test";
    int displays_opened = 0;
    int displays_closed = 0;

    bool open_display(std::string& error) override {
        if (!display_available) {
            error = display_error;
            return false;
        }
        ++displays_opened;
        return true;
    }
    void close_display() override { ++displays_closed; }
    Ticks now() override { return 0; }
    void poll_input() override {}
    void wait_for_input(Ticks) override {}
    void sleep_until(Ticks) override {}
    void tone(unsigned) override {}
    void warp_pointer(int, int) override {}
    bool closed() override { return false; }
};

class ScopedTestHost : public TestHost {
public:
    ScopedTestHost() { set_host(this); }
    ~ScopedTestHost() override { set_host(nullptr); }
    ScopedTestHost(const ScopedTestHost&) = delete;
    ScopedTestHost& operator=(const ScopedTestHost&) = delete;
};
