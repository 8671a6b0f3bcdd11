#include "platform/window_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/frame.hpp"
#include "platform/private/key_events.hpp"
#include "platform/private/monotonic_clock.hpp"
#include "platform/private/quiet_stderr.hpp"
#include "platform/private/pointer_events.hpp"
#include "platform/signal_timeline.hpp"

namespace {

constexpr int LARGEST_SCALE = 16;
// A picture builds a few lines a second: 30 looks a second are smooth and leave
// the display work small.
constexpr Ticks PRESENT_INTERVAL = TIMER_HZ / 30;
// After this long without input, and while no signal is timed, short waits may
// last IDLE_WAIT, so that a program polling for keys costs next to nothing;
// input still ends such a wait at once.
constexpr Ticks IDLE_AFTER = ticks_from_ms(500);
constexpr Ticks IDLE_WAIT = ticks_from_ms(250);
constexpr Ticks ONE_MS = ticks_from_ms(1);
constexpr Ticks SHORT_WAITS_SLEPT_AT = ticks_from_ms(2);
// A wait without a limit still wakes now and then, which costs nothing and
// keeps the loop simple.
constexpr int LONGEST_BLOCK_MS = 1000;

constexpr int SAMPLE_RATE_HZ = 44100;
constexpr Uint16 AUDIO_BUFFER_SAMPLES = 512;
constexpr int16_t TONE_AMPLITUDE = 6000;

constexpr uint8_t LEFT_BUTTON = 1;
constexpr uint8_t RIGHT_BUTTON = 2;
constexpr uint8_t MIDDLE_BUTTON = 4;

// Keys that the script table names (or the characters they type) share their
// scan code with it; the others are listed by their set-1 code.
struct NamedSdlKey {
    SDL_Scancode sdl;
    std::string_view name;
};

constexpr NamedSdlKey NAMED_SDL_KEYS[] = {
    {SDL_SCANCODE_0, "0"},          {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_ESCAPE, "Esc"},   {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"},      {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_MINUS, "-"},      {SDL_SCANCODE_EQUALS, "="},
    {SDL_SCANCODE_LEFTBRACKET, "["}, {SDL_SCANCODE_RIGHTBRACKET, "]"},
    {SDL_SCANCODE_BACKSLASH, "\\"}, {SDL_SCANCODE_NONUSHASH, "\\"},
    {SDL_SCANCODE_SEMICOLON, ";"},  {SDL_SCANCODE_APOSTROPHE, "'"},
    {SDL_SCANCODE_GRAVE, "`"},      {SDL_SCANCODE_COMMA, ","},
    {SDL_SCANCODE_PERIOD, "."},     {SDL_SCANCODE_SLASH, "/"},
    {SDL_SCANCODE_F1, "F1"},        {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},        {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},        {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},        {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},        {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},      {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_INSERT, "Ins"},   {SDL_SCANCODE_DELETE, "Del"},
    {SDL_SCANCODE_HOME, "Home"},    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEUP, "PgUp"},  {SDL_SCANCODE_PAGEDOWN, "PgDn"},
    {SDL_SCANCODE_UP, "Up"},        {SDL_SCANCODE_DOWN, "Down"},
    {SDL_SCANCODE_LEFT, "Left"},    {SDL_SCANCODE_RIGHT, "Right"},
    {SDL_SCANCODE_KP_PLUS, "KP+"},  {SDL_SCANCODE_KP_MINUS, "KP-"},
    {SDL_SCANCODE_KP_DIVIDE, "/"},  {SDL_SCANCODE_KP_ENTER, "Enter"},
};

struct CodedSdlKey {
    SDL_Scancode sdl;
    uint8_t scan;
};

constexpr CodedSdlKey CODED_SDL_KEYS[] = {
    {SDL_SCANCODE_LCTRL, 0x1D},    {SDL_SCANCODE_RCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},   {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_LALT, 0x38},     {SDL_SCANCODE_RALT, 0x38},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
};

// The keypad's digits and point: characters with Num Lock on, the cursor keys
// that share their scan codes otherwise.
struct KeypadKey {
    SDL_Scancode sdl;
    uint8_t scan;
    char with_num_lock;
};

constexpr KeypadKey KEYPAD_KEYS[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7'}, {SDL_SCANCODE_KP_8, 0x48, '8'},
    {SDL_SCANCODE_KP_9, 0x49, '9'}, {SDL_SCANCODE_KP_4, 0x4B, '4'},
    {SDL_SCANCODE_KP_5, 0x4C, '5'}, {SDL_SCANCODE_KP_6, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, 0x4F, '1'}, {SDL_SCANCODE_KP_2, 0x50, '2'},
    {SDL_SCANCODE_KP_3, 0x51, '3'}, {SDL_SCANCODE_KP_0, 0x52, '0'},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},
};

constexpr uint8_t KEYPAD_MULTIPLY_SCAN = 0x37;

std::optional<PcKey> named_key_of(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        const char letter = static_cast<char>('a' + (code - SDL_SCANCODE_A));
        return pc_key_named(std::string_view(&letter, 1));
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        const char digit = static_cast<char>('1' + (code - SDL_SCANCODE_1));
        return pc_key_named(std::string_view(&digit, 1));
    }
    for (const NamedSdlKey& k : NAMED_SDL_KEYS) {
        if (k.sdl == code) {
            return pc_key_named(k.name);
        }
    }
    return std::nullopt;
}

std::optional<uint8_t> set1_scan_of(SDL_Scancode code) {
    if (const std::optional<PcKey> named = named_key_of(code)) {
        return named->scan;
    }
    for (const CodedSdlKey& k : CODED_SDL_KEYS) {
        if (k.sdl == code) {
            return k.scan;
        }
    }
    for (const KeypadKey& k : KEYPAD_KEYS) {
        if (k.sdl == code) {
            return k.scan;
        }
    }
    return std::nullopt;
}

PcKey typed_key(SDL_Scancode code, uint8_t scan, Uint16 mod) {
    for (const KeypadKey& k : KEYPAD_KEYS) {
        if (k.sdl == code && (mod & KMOD_NUM) != 0) {
            return {scan, static_cast<uint8_t>(k.with_num_lock)};
        }
    }
    if (code == SDL_SCANCODE_KP_MULTIPLY) {
        return {KEYPAD_MULTIPLY_SCAN, '*'};
    }
    // Keypad Enter, plus and minus keep what they type whatever the modifiers.
    if (code == SDL_SCANCODE_KP_ENTER || code == SDL_SCANCODE_KP_PLUS ||
        code == SDL_SCANCODE_KP_MINUS) {
        return *named_key_of(code);
    }
    KeyModifiers modifiers;
    modifiers.shift = (mod & KMOD_SHIFT) != 0;
    modifiers.ctrl = (mod & KMOD_CTRL) != 0;
    modifiers.alt = (mod & KMOD_ALT) != 0;
    modifiers.caps_lock = (mod & KMOD_CAPS) != 0;
    return pc_key_typed(scan, modifiers);
}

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

// The PC speaker's square wave on the sound card, opened at the first tone; a
// machine without sound output stays silent.
class SquareWave {
public:
    SquareWave() = default;
    SquareWave(const SquareWave&) = delete;
    SquareWave& operator=(const SquareWave&) = delete;
    ~SquareWave() { close(); }

    void close() {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            device_ = 0;
        }
    }

    void play(unsigned frequency_hz) {
        if (open()) {
            frequency_hz_.store(frequency_hz);
        }
    }

private:
    bool open() {
        if (!tried_) {
            tried_ = true;
            open_device();
        }
        return device_ != 0;
    }

    void open_device() {
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = SAMPLE_RATE_HZ;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = AUDIO_BUFFER_SAMPLES;
        wanted.callback = &SquareWave::fill;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        sample_rate_hz_ = obtained.freq;
        SDL_PauseAudioDevice(device_, 0);
    }

    static void SDLCALL fill(void* self, Uint8* stream, int length) {
        static_cast<SquareWave*>(self)->fill_samples(reinterpret_cast<int16_t*>(stream),
                                                     static_cast<std::size_t>(length) / 2);
    }

    // Runs on the audio thread; only the frequency is shared with the program.
    void fill_samples(int16_t* samples, std::size_t count) {
        const unsigned frequency_hz = frequency_hz_.load();
        const double cycles_per_sample =
            static_cast<double>(frequency_hz) / static_cast<double>(sample_rate_hz_);
        for (std::size_t i = 0; i < count; ++i) {
            if (frequency_hz == 0) {
                samples[i] = 0;
                continue;
            }
            samples[i] = phase_ < 0.5 ? TONE_AMPLITUDE : static_cast<int16_t>(-TONE_AMPLITUDE);
            phase_ += cycles_per_sample;
            phase_ -= static_cast<double>(static_cast<int>(phase_));
        }
    }

    bool tried_ = false;
    SDL_AudioDeviceID device_ = 0;
    int sample_rate_hz_ = SAMPLE_RATE_HZ;
    double phase_ = 0;  // of the current cycle, 0..1
    std::atomic<unsigned> frequency_hz_{0};
};

class WindowHost final : public Host {
public:
    WindowHost(int scale, bool pointer_offered)
        : scale_(scale), pointer_offered_(pointer_offered) {
        reset_keyboard();
        reset_pointer();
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

private:
    int fitting_scale() const;
    // Each returns true for input: a key, the pointer, or the window closed.
    bool handle(const SDL_Event& event);
    bool drain_events();
    void key_event(const SDL_KeyboardEvent& event);
    // Shows the frame if it changed, looking at most once per PRESENT_INTERVAL;
    // false when the next look is not due yet.
    bool present_if_due();
    void present();
    Ticks next_look_time() const { return last_look_ + PRESENT_INTERVAL; }
    bool frame_changed() const {
        return std::memcmp(&frame(), shown_.get(), sizeof(Frame)) != 0;
    }
    // True when an event arrived, which is then in `event`.
    bool block_for(Ticks duration, SDL_Event& event);
    // Lets time pass until `deadline`, showing the frame when due; with
    // stop_on_input, ends as soon as input arrives.
    void pass_time(Ticks deadline, bool stop_on_input);
    void pass_short_time(Ticks duration);

    int scale_;
    bool pointer_offered_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::unique_ptr<Frame> shown_ = std::make_unique<Frame>();
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
    bool must_present_ = true;  // a newly opened or uncovered window
    Ticks last_look_ = 0;
    Ticks last_input_ = 0;
    Ticks last_drain_ = 0;
    Ticks owed_sleep_ = 0;  // short waits not slept yet
    uint8_t buttons_ = 0;
    bool quit_ = false;
    SquareWave speaker_;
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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    if (scale_ == 0) {
        scale_ = fitting_scale();
    }
    window_ = SDL_CreateWindow("Zelkora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               SCREEN_WIDTH * scale_, SCREEN_HEIGHT * scale_, SDL_WINDOW_SHOWN);
    if (window_ != nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    if (texture_ == nullptr) {
        error = SDL_GetError();
        close_display();
        return false;
    }
    // The program draws its own cross-hair where the pointer is.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();
    set_scroll_lock((SDL_GetModState() & KMOD_SCROLL) != 0);
    present();
    last_look_ = now();
    return true;
}

void WindowHost::close_display() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void WindowHost::present() {
    const Frame& screen = frame();
    std::size_t i = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const uint32_t level = gray_to_8bit(screen_gray(screen, x, y));
            pixels_[i++] = 0xFF000000u | (level << 16) | (level << 8) | level;
        }
    }
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), SCREEN_WIDTH * sizeof(uint32_t));
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    std::memcpy(shown_.get(), &screen, sizeof(Frame));
    must_present_ = false;
}

bool WindowHost::present_if_due() {
    const Ticks t = now();
    if (window_ == nullptr || t < next_look_time()) {
        return window_ == nullptr;
    }
    last_look_ = t;
    if (must_present_ || frame_changed()) {
        present();
    }
    return true;
}

void WindowHost::key_event(const SDL_KeyboardEvent& event) {
    const std::optional<uint8_t> scan = set1_scan_of(event.keysym.scancode);
    if (scan) {
        // A key held down repeats as the typematic action does: make codes again.
        if (event.type == SDL_KEYDOWN) {
            key_make(typed_key(event.keysym.scancode, *scan, event.keysym.mod));
        } else {
            key_break({*scan, 0});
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
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                must_present_ = true;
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
        std::this_thread::sleep_for(std::chrono::nanoseconds(slept * 1'000'000'000 / TIMER_HZ));
        return false;
    }
    // Rounded up: overshooting by less than a millisecond costs nothing, waking
    // twice would.
    const Ticks ms = (std::min(duration, longest) + ONE_MS - 1) / ONE_MS;
    return SDL_WaitEventTimeout(&event, static_cast<int>(ms)) == 1;
}

// Waits shorter than a millisecond (a loop that reads the port) are slept in
// one go once they add up to SHORT_WAITS_SLEPT_AT, so that such a loop wakes
// the core rarely; on average time passes as asked.
void WindowHost::pass_short_time(Ticks duration) {
    drain_events();
    present_if_due();
    owed_sleep_ += duration;
    if (owed_sleep_ >= SHORT_WAITS_SLEPT_AT) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(owed_sleep_ * 1'000'000'000 / TIMER_HZ));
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
        if (!looked || must_present_) {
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
