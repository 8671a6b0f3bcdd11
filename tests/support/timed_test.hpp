#pragma once
// A fixture for the parts that run on the signal timeline: program state reset
// before and after, and a virtual host whose time moves only when waited for.
#include <gtest/gtest.h>

#include "core/state.hpp"
#include "program_state.hpp"
#include "support/virtual_host.hpp"

// HostKind is a VirtualHost, or a kind of it that also counts what the program does.
template <typename HostKind>
class TimedTestOn : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        set_host(&test_host);
    }
    void TearDown() override {
        reset_program_state();
        set_host(nullptr);
    }
    HostKind test_host;
};

using TimedTest = TimedTestOn<VirtualHost>;
