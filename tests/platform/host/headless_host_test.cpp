#include "platform/host/headless_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/frame.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/mouse.hpp"
#include "platform/pc/speaker.hpp"
#include "platform/host/tone_log.hpp"
#include "support/program_run.hpp"
#include "support/png_read.hpp"

namespace {

namespace fs = std::filesystem;

Ticks at_ms(uint64_t ms) { return ticks_from_ms(ms); }

class Headless : public ::testing::Test {
protected:
    void play(const std::string& text, bool pointer = false) {
        Script script;
        std::string error;
        ASSERT_TRUE(parse_script(text, script, error)) << error;
        // A second play() in one test destroys the host before it on this assignment, so set_host
        // has to follow at once. The new host's clock starts again from 0.
        host_ = std::make_unique<HeadlessHost>(std::move(script), pointer);
        set_host(host_.get());
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the installed pointer does not
        // outlive host_. The probe is cleared too, or it would answer in the next test.
        set_host(nullptr);
        set_signal_end_probe(nullptr);
        std::error_code ignored;
        // With an error code this does not throw, and a test that never called file() simply has
        // no directory to remove.
        fs::remove_all(dir_, ignored);
    }
    fs::path file(const std::string& name) {
        fs::create_directories(dir_);
        return dir_ / name;
    }

    std::unique_ptr<HeadlessHost> host_;
    // Named after the running test, so tests run side by side in separate processes do not delete
    // each other's files.
    fs::path dir_ = fs::temp_directory_path() /
                    ("zelkora-headless-" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(Headless, TheScriptEndsOnceItsLastTimeHasPassed) {
    // An empty script has its end at 0 ms, so the host is closed before anything has run.
    play("");
    EXPECT_TRUE(host().closed());
    EXPECT_THROW(check_open(), ProgramClosed);

    play("wait 100");
    host().sleep_until(at_ms(99));
    EXPECT_NO_THROW(check_open());
    host().sleep_until(at_ms(100));
    EXPECT_THROW(check_open(), ProgramClosed);
}

TEST_F(Headless, AWaitJumpsToTheNextActionOrItsLimit) {
    play("wait 300\nkey a");
    // The first action is due at 300 ms, so a limit of 100 ms ends the wait first. Without a limit
    // the clock goes right to the action.
    host().wait_for_input(at_ms(100));
    EXPECT_EQ(host().now(), at_ms(100));
    host().wait_for_input(NO_TIME_LIMIT);
    EXPECT_EQ(host().now(), at_ms(300));
    host().sleep_until(at_ms(200));
    EXPECT_EQ(host().now(), at_ms(300)) << "time never runs back";
}

std::optional<Ticks> ended_at_five_seconds(Ticks since) {
    // The probe is asked about the time from which the end counts: key a takes the stretch from 0
    // to 50 ms, where "wait end" stands. It has no answer until the clock reaches 5000 ms.
    EXPECT_EQ(since, at_ms(50));
    return host().now() >= at_ms(5000) ? std::optional<Ticks>(at_ms(5000)) : std::nullopt;
}

TEST_F(Headless, WaitEndSchedulesTheRestFromTheEndOfTheSignal) {
    set_signal_end_probe(ended_at_five_seconds);
    play("key a\nwait end\nkey b");
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 'b');
    EXPECT_GE(host().now(), at_ms(5000));
    EXPECT_LT(host().now(), at_ms(5020));
}

TEST_F(Headless, WithoutAProbeTheSignalHasAlreadyEnded) {
    play("wait 100\nwait end\nkey b");
    // With no probe set, "wait end" is over at the moment it is reached, so b comes at 100 ms with
    // no added delay.
    EXPECT_EQ(read_key(), 'b');
    EXPECT_EQ(host().now(), at_ms(100));
}

// Each console code the program reads, with the time it came.
struct Arrival {
    int code;
    Ticks at;
    bool operator==(const Arrival&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable values when two lists
// differ.
void PrintTo(const Arrival& a, std::ostream* out) { *out << "{" << a.code << " at " << a.at << "}"; }

std::vector<Arrival> arrivals(int count) {
    std::vector<Arrival> got;
    for (int i = 0; i < count; ++i) {
        // read_key() moves the clock on to the next key when none is waiting, so now() is then its
        // arrival time. For a key that was already waiting it would be the time of reading.
        const int code = read_key();
        got.push_back({code, host().now()});
    }
    return got;
}

std::optional<Ticks> stopped_listening_at_three_seconds(Ticks) {
    return host().now() >= at_ms(3000) ? std::optional<Ticks>(at_ms(3000)) : std::nullopt;
}

// The program stopped listening at 3 s and went on with something before it
// looked at its input again: a discard of keys typed meanwhile finds none, and
// the key after the end comes once the program has waited.
TEST_F(Headless, AfterAnEndFoundWhileBusyTheNextStretchStartsOnceTheProgramWaits) {
    set_signal_end_probe(stopped_listening_at_three_seconds);
    play("wait end\nkey b");
    host().sleep_until(at_ms(3200));
    // The call finds no key but moves the clock a little past 3200 ms. The new stretch starts at
    // that moment, not at 3000 ms, so the read below gets b without any more time passing.
    EXPECT_FALSE(key_waiting());
    const Ticks waited = host().now();
    EXPECT_GT(waited, at_ms(3200));
    EXPECT_EQ(arrivals(1), (std::vector<Arrival>{{'b', waited}}));
    EXPECT_FALSE(host().closed()) << "the key's stretch holds its release still";
}

TEST_F(Headless, AHeldKeyRepeatsAfterHalfASecondThenTenTimesASecond) {
    play("hold a 750\nkey b");
    // Repeats start at 500 ms and come every 100 ms. The one due at 800 ms falls after the release
    // at 750 ms, and the next line starts 30 ms after that release, at 780 ms.
    const std::vector<Arrival> expected = {
        {'a', at_ms(0)}, {'a', at_ms(500)}, {'a', at_ms(600)}, {'a', at_ms(700)}, {'b', at_ms(780)},
    };
    EXPECT_EQ(arrivals(5), expected);

    play("hold a 750");
    constexpr uint8_t SCAN_A = 0x1E;
    host().sleep_until(at_ms(749));
    EXPECT_EQ(keyboard_port(), SCAN_A);
    host().sleep_until(at_ms(750));
    EXPECT_EQ(keyboard_port(), SCAN_A | SCAN_BREAK_BIT) << "the key is let go after the hold";
}

TEST_F(Headless, ALongHoldRepeatsOnItsWayAndEndsOnTime) {
    constexpr uint64_t HELD_MS = 1'000'000'000;
    play("hold a " + std::to_string(HELD_MS) + "\nkey b");
    // Repeats fall on whole hundreds of milliseconds, so at 500,000,050 ms the next is due at
    // 500,000,100 ms. Keys already waiting must be discarded first, or the read would return one
    // of them at the current time.
    host().sleep_until(at_ms(HELD_MS / 2 + 50));
    discard_keys();
    EXPECT_EQ(arrivals(1), (std::vector<Arrival>{{'a', at_ms(HELD_MS / 2 + 100)}}));
    host().sleep_until(at_ms(HELD_MS - 1));
    discard_keys();
    EXPECT_EQ(arrivals(1), (std::vector<Arrival>{{'b', at_ms(HELD_MS + 30)}}))
        << "no repeat comes once the key is up";
}

TEST_F(Headless, SnapWritesTheScreenThroughThePalette) {
    // The frame is shared with other tests, so the whole of it is kept here and put back after the
    // snap.
    const auto saved = std::make_unique<Frame>(frame());
    Frame& screen = frame();
    for (int c = 0; c < 16; ++c) {
        // Both palette steps are made to matter: colour 0 goes to register 63, which holds gray 3,
        // and colour 15 goes to register 48, which holds gray 63. Skipping either table would give
        // other grays.
        screen.colour_register_of[c] = static_cast<uint8_t>(63 - c);
        screen.register_gray[63 - c] = static_cast<uint8_t>(c * 4 + 3);
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            screen.pixels[y][x] = static_cast<uint8_t>((x + y) % 16);
        }
    }
    const fs::path png = file("screen.png");
    play("wait 10\nsnap " + png.string());
    host().sleep_until(at_ms(10));
    host().wait_for_input(host().now());  // a snap is taken while the program waits

    int w = 0;
    int h = 0;
    const std::vector<uint8_t> gray = read_gray_png(png.string(), w, h);
    // Restored before the first ASSERT, which would otherwise leave the test on failure with the
    // changed palette still in place.
    std::memcpy(&frame(), saved.get(), sizeof(Frame));
    ASSERT_EQ(w, SCREEN_WIDTH);
    ASSERT_EQ(h, SCREEN_HEIGHT);
    for (int y : {0, 1, 240, 479}) {
        for (int x : {0, 1, 2, 15, 320, 639}) {
            const int c = (x + y) % 16;
            EXPECT_EQ(gray[static_cast<size_t>(y) * SCREEN_WIDTH + x], gray_to_8bit(static_cast<uint8_t>(c * 4 + 3)))
                << x << "," << y;
        }
    }
}

TEST_F(Headless, ASnapThatCannotBeWrittenSaysSoAndGoesOn) {
    play("snap /nonexistent/dir/x.png\nkey a");
    ::testing::internal::CaptureStderr();
    host().wait_for_input(host().now());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/nonexistent/dir/x.png"), std::string::npos) << said;
    // One newline means one line of complaint, and the key read next shows that the script carries
    // on after the failed snap.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_EQ(read_key(), 'a');
}

TEST_F(Headless, TheToneLogHasALinePerToneInWholeMilliseconds) {
    const fs::path log = file("tones.log");
    std::string error;
    ASSERT_TRUE(open_tone_log(log.string(), error)) << error;
    play("wait 1000");
    sound(1200);
    delay(40);
    sound(1500);
    delay(25);
    // The second tone lasts 25.25 ms and is logged as 25. The first ends when the second sound()
    // replaces it, and the repeated nosound() adds no line.
    host().sleep_until(host().now() + PIT_CLOCK / 4000);  // a quarter millisecond more
    nosound();
    nosound();
    ASSERT_TRUE(close_tone_log(error)) << error;
    EXPECT_EQ(contents(log), "1200 40\n1500 25\n");
}

TEST_F(Headless, AToneLogThatCannotBeCreatedIsRefused) {
    std::string error;
    EXPECT_FALSE(tone_log_writable("/nonexistent/dir/tones.log", error));
    EXPECT_EQ(error, "cannot write the tone log /nonexistent/dir/tones.log: No such file or directory");
    // Cleared so that the path found below can only come from the second call.
    error.clear();
    EXPECT_FALSE(open_tone_log("/nonexistent/dir/tones.log", error));
    EXPECT_NE(error.find("/nonexistent/dir/tones.log"), std::string::npos) << error;
}

TEST_F(Headless, AToneLogPlaceIsCheckedWithoutCreatingTheLog) {
    const fs::path fresh = file("fresh.log");
    std::string error;
    EXPECT_TRUE(tone_log_writable(fresh.string(), error)) << error;
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(tone_log_writable("/dev/null", error)) << error;
    EXPECT_TRUE(tone_log_writable("relative.log", error)) << "the working directory takes it";
}

TEST_F(Headless, ThePointerMovesClicksAndCountsMotion) {
    play("mouse 100 200\nclick left\nmouse 110 190\nwait 100", true);
    // The scripted move to 100, 200 at 0 ms comes before this reset, so it shows in the position
    // but not in the motion read later. The click is down from 50 to 70 ms and the second move
    // comes at 100 ms.
    EXPECT_TRUE(pointer_reset()) << "the reset also clears the motion so far";
    int16_t x = -1;
    int16_t y = -1;
    uint8_t buttons = 0xFF;
    pointer_position(x, y, buttons);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(buttons, 0);

    host().sleep_until(at_ms(50));
    pointer_position(x, y, buttons);
    EXPECT_EQ(buttons, 1);
    host().sleep_until(at_ms(70));
    pointer_position(x, y, buttons);
    EXPECT_EQ(buttons, 0);

    int16_t dx = 0;
    int16_t dy = 0;
    pointer_motion(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    host().sleep_until(at_ms(100));
    pointer_motion(dx, dy);
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(dy, -10);
    pointer_set_position(10, 20);
    // Reading the motion also takes it: the 10 and -10 just returned are gone, and the jump to 10,
    // 20 adds nothing.
    pointer_motion(dx, dy);
    EXPECT_EQ(dx, 0) << "placing the pointer is not motion";
    EXPECT_EQ(dy, 0);
    pointer_position(x, y, buttons);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
}

TEST_F(Headless, WithoutAPointerMouseCallsLeaveTheirArgumentsAlone) {
    play("mouse 100 200\nclick left\nwait 100", false);
    EXPECT_FALSE(pointer_reset());
    // At 60 ms the scripted left button would be down, so the untouched 7 shows that the script's
    // pointer lines have no effect here.
    host().sleep_until(at_ms(60));
    int16_t x = -1;
    int16_t y = -2;
    uint8_t buttons = 7;
    pointer_position(x, y, buttons);
    pointer_motion(x, y);
    pointer_set_position(5, 5);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(buttons, 7);
}

}  // namespace
