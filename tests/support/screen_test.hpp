#pragma once
// A fixture for the parts that draw, run in the test itself: the timed
// fixture's fresh state and virtual host, with the graphics started as the
// program starts them and the start-up gray table set.
#include <gtest/gtest.h>

#include "core/state.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/private/key_events.hpp"
#include "support/timed_test.hpp"
#include "support/virtual_host.hpp"

// The program's graphics mode on a fresh, cleared screen.
inline void start_graphics() {
    int driver = VGA;
    int mode = VGAHI;
    initgraph(&driver, &mode, "");
}

template <typename HostKind = VirtualHost>
class ScreenTestOn : public TimedTestOn<HostKind> {
protected:
    void SetUp() override {
        TimedTestOn<HostKind>::SetUp();
        start_graphics();
        ASSERT_EQ(graphresult(), grOk);
        init_gray_palette();
    }
    // A key pressed and released, waiting in the keyboard buffer.
    static void press(const char* name) {
        key_make(*pc_key_named(name));
        key_break(*pc_key_named(name));
    }
};

using ScreenTest = ScreenTestOn<>;
