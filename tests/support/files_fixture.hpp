#pragma once
// The program's state on a fresh drive, with a ring, a screen and keys typed
// in advance, and the chirps counted, for tests of the file code and of the
// widgets it asks for names with, run in the test itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/pc/keyboard.hpp"
#include "support/screen_test.hpp"
#include "support/temp_drive.hpp"
#include "support/virtual_host.hpp"

class ChirpCountingHost : public VirtualHost {
public:
    int chirps = 0;
    void tone(unsigned frequency_hz) override {
        if (frequency_hz == FIRST_CHIRP_STEP_HZ) {
            ++chirps;
        }
    }

private:
    static constexpr unsigned FIRST_CHIRP_STEP_HZ = 1200;
};

class FilesTest : public ScreenTestOn<ChirpCountingHost> {
protected:
    void SetUp() override {
        ScreenTestOn::SetUp();
        init_image_path();
        ASSERT_TRUE(ring_allocate());
        ring_clear();
    }
    void TearDown() override {
        ring_release();
        ScreenTestOn::TearDown();
    }
    using ScreenTestOn::press;
    static void press(const std::vector<const char*>& names) {
        for (const char* name : names) {
            press(name);
        }
    }
    // Keys typed one a millisecond from now on, for more than the key buffer holds.
    void type_later(const std::vector<const char*>& names) {
        Ticks when = test_host.now();
        for (const char* name : names) {
            when += ticks_from_ms(1);
            test_host.at(when, [name] { press(name); });
        }
    }
    static std::vector<uint8_t> ring_from(uint8_t* origin) {
        std::vector<uint8_t> bytes(origin, ring_end);
        bytes.insert(bytes.end(), ring_start, origin);
        return bytes;
    }

    TempDrive drive;
};
