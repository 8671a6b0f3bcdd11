#pragma once
// The program as far as the picture commands need it, in-process: graphics,
// the ring and the screen buffers, keys and the pointer on virtual time.
#include <gtest/gtest.h>

#include "core/image_ring.hpp"
#include "platform/pc/private/pointer_events.hpp"
#include "support/crafted_ring.hpp"
#include "support/screen_test.hpp"
#include "widgets/pointer.hpp"
#include "widgets/screen_buffers.hpp"

class ViewTest : public ScreenTest {
protected:
    static constexpr int GIVE_UP_MS = 600'000;
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(ring_allocate());
        ASSERT_TRUE(take_screen_buffers());
        // A loop that never ends fails its test instead of hanging the suite.
        at_ms(GIVE_UP_MS, [] {
            ADD_FAILURE() << "still running after " << GIVE_UP_MS << " ms";
            throw ProgramClosed{};
        });
    }
    void TearDown() override {
        release_screen_buffers();
        ring_release();
        ScreenTest::TearDown();
    }
    // A key pressed and released at `ms` milliseconds of virtual time.
    void key_at(int ms, const char* name) {
        test_host.at(ticks_from_ms(static_cast<uint64_t>(ms)), [name] { press(name); });
    }
    void with_mouse() {
        set_pointer_available(true);
        mouse_service(MOUSE_RESET);
    }
    void at_ms(int ms, std::function<void()> action) {
        test_host.at(ticks_from_ms(static_cast<uint64_t>(ms)), std::move(action));
    }
};
