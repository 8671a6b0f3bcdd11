#include "platform/host/window_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pc/frame.hpp"
#include "platform/pc/private/key_events.hpp"
#include "platform/host/private/monotonic_clock.hpp"
#include "platform/host/private/quiet_stderr.hpp"
#include "platform/pc/private/pointer_events.hpp"
#include "platform/host/private/sdl_keys.hpp"
#include "platform/host/private/window_presenter.hpp"
#include "platform/host/private/window_speaker.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/signal_timeline.hpp"

namespace {

// A picture builds a few lines a second: 30 looks a second are smooth and leave
// the display work small.
constexpr Ticks PRESENT_INTERVAL = PIT_CLOCK / 30;
// After this long without input, and while no signal is timed, short waits may
// last IDLE_WAIT, so that a program polling for keys costs next to nothing;
// input still ends such a wait at once.
constexpr Ticks IDLE_AFTER = ticks_from_ms(500);
constexpr Ticks IDLE_WAIT = ticks_from_ms(250);
constexpr Ticks ONE_MS = ticks_from_ms(1);
constexpr Ticks SHORT_WAITS_SLEPT_AT = ticks_from_ms(10);
// A wait without a limit still wakes now and then, which costs nothing and
// keeps the loop simple.
constexpr int LONGEST_BLOCK_MS = 1000;

constexpr uint8_t LEFT_BUTTON = 1;
constexpr uint8_t RIGHT_BUTTON = 2;
constexpr uint8_t MIDDLE_BUTTON = 4;

uint8_t button_bit(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return LEFT_BUTTON;
        case SDL_BUTTON_RIGHT:
            return RIGHT_BUTTON;
        case SDL_BUTTON_MIDDLE:
            return MIDDLE_BUTTON;
        default:
            return 0;
    }
}

class WindowHost final : public Host {
public:
    WindowHost(int scale, bool pointer_offered)
        : scale_(scale), pointer_offered_(pointer_offered) {
        reset_input_devices();
        set_pointer_available(pointer_offered);
    }
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;
    ~WindowHost() override {
        speaker_.close();
        close_display();
        SDL_Quit();
    }

    bool open_display(std::string& error) override;
    void close_display() override;
    Ticks now() override { return monotonic_ticks(); }
    void poll_input() override;
    void wait_for_input(Ticks until) override;
    void sleep_until(Ticks until) override;
    void tone(unsigned frequency_hz) override { speaker_.play(frequency_hz); }
    void warp_pointer(int x, int y) override;
    bool closed() override { return quit_; }
    void show_status(const std::string& text) override;

private:
    // The title again when the source starts or stops giving nothing.
    void title_if_nothing_comes();
    int fitting_scale() const;
    // Each returns true for input: a key, the pointer, or the window closed.
    bool handle(const SDL_Event& event);
    bool drain_events();
    void key_event(const SDL_KeyboardEvent& event);
    // Shows what changed in the frame, looking at most once per
    // PRESENT_INTERVAL; false when the next look is not due yet.
    bool present_if_due();
    Ticks next_look_time() const { return last_look_ + PRESENT_INTERVAL; }
    // True when an event arrived, which is then in `event`.
    bool block_for(Ticks duration, SDL_Event& event);
    // Lets time pass until `deadline`, showing the frame when due; with
    // stop_on_input, ends as soon as input arrives.
    void pass_time(Ticks deadline, bool stop_on_input);
    void pass_short_time(Ticks duration);

    int scale_;
    bool pointer_offered_;
    SDL_Window* window_ = nullptr;
    WindowPresenter presenter_;
    Ticks last_look_ = 0;
    Ticks last_input_ = 0;
    Ticks last_drain_ = 0;
    Ticks owed_sleep_ = 0;  // short waits not slept yet
    uint8_t buttons_ = 0;
    bool quit_ = false;
    WindowSpeaker speaker_;
    std::string status_;  // kept for a window opened later
    bool titled_nothing_ = false;
};

// SDL falls back to drivers that draw nowhere; a user who sees no window must
// hear that there is no display instead. Naming such a driver explicitly in
// SDL_VIDEODRIVER still chooses it.
void prefer_visible_video_drivers() {
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (chosen != nullptr && *chosen != '\0') {
        return;
    }
    constexpr std::string_view INVISIBLE_DRIVERS[] = {"offscreen", "dummy", "evdev"};
    std::string visible;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        if (std::find(std::begin(INVISIBLE_DRIVERS), std::end(INVISIBLE_DRIVERS), name) ==
            std::end(INVISIBLE_DRIVERS)) {
            visible += (visible.empty() ? "" : ",") + std::string(name);
        }
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, visible.c_str());
}

// The display libraries below SDL complain on standard error of a display they
// cannot reach; the one line the program prints instead says what to do.
bool start_video() {
    const QuietStderr quiet;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// What a user without a display can do instead, after SDL's own reason.
std::string no_display_text(std::string_view reason) {
    return "no display to open a window on (" + std::string(reason) +
           "): zelkora decode SOURCE decodes charts without one, and zelkora --headless --script FILE runs the "
           "receiver without one";
}

int WindowHost::fitting_scale() const {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return 1;
    }
    return std::clamp(std::min(usable.w / SCREEN_WIDTH, usable.h / SCREEN_HEIGHT), 1,
                      LARGEST_SCALE);
}

bool WindowHost::open_display(std::string& error) {
    if (window_ != nullptr) {
        return true;
    }
    prefer_visible_video_drivers();
    // The window's own framebuffer takes only the changed bands; SDL's default
    // on a machine without a GPU draws through a software GL that scales and
    // sends the whole window on every present. SDL_FRAMEBUFFER_ACCELERATION in
    // the environment still decides.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (!start_video()) {
        error = no_display_text(SDL_GetError());
        return false;
    }
    if (scale_ == 0) {
        scale_ = fitting_scale();
    }
    window_ = SDL_CreateWindow(status_title(status_).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               SCREEN_WIDTH * scale_, SCREEN_HEIGHT * scale_, SDL_WINDOW_SHOWN);
    if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
        error = SDL_GetError();
        close_display();
        return false;
    }
    // The program draws its own cross-hair where the pointer is.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();
    set_scroll_lock((SDL_GetModState() & KMOD_SCROLL) != 0);
    presenter_.attach(window_, scale_);
    presenter_.present();
    last_look_ = now();
    return true;
}

void WindowHost::close_display() {
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    presenter_.detach();
    window_ = nullptr;
}

bool WindowHost::present_if_due() {
    const Ticks t = now();
    if (window_ == nullptr || t < next_look_time()) {
        return window_ == nullptr;
    }
    last_look_ = t;
    presenter_.present();
    title_if_nothing_comes();
    return true;
}

void WindowHost::key_event(const SDL_KeyboardEvent& event) {
    if (const std::optional<PcKey> key = pc_key_of(event.keysym.scancode, event.keysym.mod)) {
        // A key held down repeats as the typematic action does: make codes again.
        if (event.type == SDL_KEYDOWN) {
            key_make(*key);
        } else {
            key_break({key->scan, 0});
        }
    }
    set_scroll_lock((SDL_GetModState() & KMOD_SCROLL) != 0);
}

bool WindowHost::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            quit_ = true;
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key_event(event.key);
            break;
        case SDL_MOUSEMOTION:
            if (!pointer_offered_) return false;
            pointer_moved_to(event.motion.x / scale_, event.motion.y / scale_);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!pointer_offered_) return false;
            buttons_ = event.type == SDL_MOUSEBUTTONDOWN
                           ? static_cast<uint8_t>(buttons_ | button_bit(event.button.button))
                           : static_cast<uint8_t>(buttons_ & ~button_bit(event.button.button));
            pointer_buttons_now(buttons_);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                presenter_.invalidate();
            }
            return false;
        default:
            return false;
    }
    last_input_ = now();
    return true;
}

// Events are taken in at most once a millisecond: a loop that reads the port
// between its passes would otherwise spend its time asking the display.
bool WindowHost::drain_events() {
    const Ticks t = now();
    if (t - last_drain_ < ONE_MS) {
        return false;
    }
    last_drain_ = t;
    bool input = false;
    SDL_Event event;
    while (window_ != nullptr && SDL_PollEvent(&event)) {
        input = handle(event) || input;
    }
    return input;
}

void WindowHost::poll_input() {
    drain_events();
    present_if_due();
}

// Waits at most `duration` for an event; a wait shorter than SDL's millisecond,
// or one without a window, is a plain sleep.
bool WindowHost::block_for(Ticks duration, SDL_Event& event) {
    const Ticks longest = ticks_from_ms(LONGEST_BLOCK_MS);
    if (duration < ONE_MS || window_ == nullptr) {
        const Ticks slept = std::min(duration, longest);
        std::this_thread::sleep_for(std::chrono::nanoseconds(slept * 1'000'000'000 / PIT_CLOCK));
        return false;
    }
    // Rounded up: overshooting by less than a millisecond costs nothing, waking
    // twice would.
    const Ticks ms = (std::min(duration, longest) + ONE_MS - 1) / ONE_MS;
    return SDL_WaitEventTimeout(&event, static_cast<int>(ms)) == 1;
}

// Waits shorter than a millisecond (a loop that reads the port) are slept in
// one go once they add up to SHORT_WAITS_SLEPT_AT, so that such a loop wakes
// the core rarely; input ends such a sleep at once, and the timeline, which
// follows the clock, catches up a tick per wait afterwards.
void WindowHost::pass_short_time(Ticks duration) {
    drain_events();
    present_if_due();
    owed_sleep_ += duration;
    if (owed_sleep_ >= SHORT_WAITS_SLEPT_AT) {
        SDL_Event event;
        if (block_for(owed_sleep_, event)) {
            handle(event);
            drain_events();
        }
        owed_sleep_ = 0;
    }
    timeline_advance_to(now());
}

void WindowHost::pass_time(Ticks deadline, bool stop_on_input) {
    const Ticks start = now();
    if (deadline > start && deadline - start < ONE_MS) {
        pass_short_time(deadline - start);
        return;
    }
    // The program may have drawn just before this wait; one look at the frame
    // during the wait shows it.
    bool looked = false;
    bool input = drain_events();
    for (;;) {
        looked = present_if_due() || looked;
        const Ticks t = now();
        if ((input && stop_on_input) || quit_ || t >= deadline) {
            // Once per wait, so that one wait never runs two ticks past the program.
            timeline_advance_to(t);
            return;
        }
        Ticks duration = deadline - t;
        if (!looked || presenter_.invalidated()) {
            duration = std::min(duration, next_look_time() - std::min(t, next_look_time()));
        }
        // A wait that ends without an event has pumped the queue already.
        SDL_Event event;
        input = false;
        if (block_for(duration, event)) {
            input = handle(event);
            input = drain_events() || input;
        }
    }
}

void WindowHost::wait_for_input(Ticks until) {
    const Ticks start = now();
    Ticks deadline = until;
    if (until != NO_TIME_LIMIT && until > start && until - start >= ONE_MS &&
        start - last_input_ >= IDLE_AFTER && !timeline_running()) {
        deadline = std::max(until, start + IDLE_WAIT);
    }
    pass_time(deadline, true);
}

void WindowHost::sleep_until(Ticks until) { pass_time(until, false); }

bool source_gives_nothing() { return signal_source() != nullptr && signal_source()->gives_nothing(); }

void WindowHost::show_status(const std::string& text) {
    if (text == status_) {
        return;
    }
    status_ = text;
    titled_nothing_ = source_gives_nothing();
    if (window_ != nullptr) {
        SDL_SetWindowTitle(window_, status_title(status_, titled_nothing_).c_str());
    }
}

void WindowHost::title_if_nothing_comes() {
    if (source_gives_nothing() != titled_nothing_) {
        titled_nothing_ = !titled_nothing_;
        if (window_ != nullptr) {
            SDL_SetWindowTitle(window_, status_title(status_, titled_nothing_).c_str());
        }
    }
}

void WindowHost::warp_pointer(int x, int y) {
    // Moving the desktop pointer is only fair while it is over our window.
    if (window_ != nullptr && pointer_offered_ && SDL_GetMouseFocus() == window_) {
        SDL_WarpMouseInWindow(window_, x * scale_ + scale_ / 2, y * scale_ + scale_ / 2);
    }
}

}  // namespace

std::unique_ptr<Host> make_window_host(int scale, bool pointer_offered) {
    return std::make_unique<WindowHost>(scale, pointer_offered);
}
