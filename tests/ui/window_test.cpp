// The program in a real window, on a virtual X display when one can be had.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/png_read.hpp"
#include "support/program_test.hpp"

namespace {

constexpr int DISPLAY_WIDTH = 1400;
constexpr int DISPLAY_HEIGHT = 1100;

// Keys typed on the virtual display through its XTEST extension, the client
// libraries opened at run time so that the tests need no X headers.
class XKeys {
public:
    explicit XKeys(const std::string& display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11_ == nullptr || xtst_ == nullptr) return;
        open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
        keysym_ = reinterpret_cast<unsigned long (*)(const char*)>(dlsym(x11_, "XStringToKeysym"));
        keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11_, "XKeysymToKeycode"));
        flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
        key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeKeyEvent"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
            dlsym(xtst_, "XTestFakeMotionEvent"));
        if (open_ && keysym_ && keycode_ && flush_ && close_ && key_ && motion_) {
            display_ = open_(display.c_str());
        }
    }
    XKeys(const XKeys&) = delete;
    XKeys& operator=(const XKeys&) = delete;
    ~XKeys() {
        if (display_ != nullptr) close_(display_);
        if (xtst_ != nullptr) dlclose(xtst_);
        if (x11_ != nullptr) dlclose(x11_);
    }
    bool ready() const { return display_ != nullptr; }
    // Keys go to the window under the pointer when no window manager runs.
    void point_at(int x, int y) {
        motion_(display_, -1, x, y, 0);
        flush_(display_);
    }
    void press(const char* keysym) {
        const unsigned code = keycode_(display_, keysym_(keysym));
        for (const int down : {1, 0}) {
            key_(display_, code, down, 0);
            flush_(display_);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

private:
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* display_ = nullptr;
    void* (*open_)(const char*) = nullptr;
    unsigned long (*keysym_)(const char*) = nullptr;
    unsigned char (*keycode_)(void*, unsigned long) = nullptr;
    int (*flush_)(void*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
};

// The virtual display's screen as Xvfb keeps it in its -fbdir file: an XWD
// header, a colour map, then 32-bit pixels with the blue byte first.
std::vector<uint8_t> display_blue(const std::string& fb_file) {
    std::ifstream in(fb_file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto field = [&](int i) {
        const std::size_t at = static_cast<std::size_t>(i) * 4;
        return static_cast<std::size_t>(bytes[at]) << 24 | static_cast<std::size_t>(bytes[at + 1]) << 16 |
               static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    constexpr int HEADER_SIZE = 0, BITS_PER_PIXEL = 11, BYTES_PER_LINE = 12, COLOURS = 19;
    std::vector<uint8_t> blue(static_cast<std::size_t>(DISPLAY_WIDTH) * DISPLAY_HEIGHT);
    if (bytes.size() < 100 || field(BITS_PER_PIXEL) != 32) return {};
    const std::size_t pixels = field(HEADER_SIZE) + field(COLOURS) * 12;
    if (bytes.size() < pixels + field(BYTES_PER_LINE) * DISPLAY_HEIGHT) return {};
    for (std::size_t y = 0; y < DISPLAY_HEIGHT; ++y) {
        for (std::size_t x = 0; x < DISPLAY_WIDTH; ++x) {
            blue[y * DISPLAY_WIDTH + x] = bytes[pixels + y * field(BYTES_PER_LINE) + x * 4];
        }
    }
    return blue;
}

class WindowRun : public ProgramTest {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no Xvfb on this machine";
        }
        // Xvfb picks a free display itself and writes its number once it serves.
        std::filesystem::create_directory(path("fb"));
        const std::string start = "Xvfb -displayfd 3 -screen 0 " + std::to_string(DISPLAY_WIDTH) + "x" +
                                  std::to_string(DISPLAY_HEIGHT) + "x24 -fbdir " + path("fb") +
                                  " -nolisten tcp 3>" + path("display") + " >/dev/null 2>&1 & echo $! >" +
                                  path("xvfb.pid");
        ASSERT_EQ(std::system(start.c_str()), 0);
        for (int i = 0; i < 100 && display_ < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(path("display"));
            if (!(in >> display_)) display_ = -1;
        }
        if (display_ < 0) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }
    void TearDown() override {
        const std::string stop = "kill $(cat " + path("xvfb.pid") + ") 2>/dev/null";
        [[maybe_unused]] const int ignored = std::system(stop.c_str());
    }
    std::string display() const { return ":" + std::to_string(display_); }
    std::string shown_file() const { return path("fb") + "/Xvfb_screen0"; }
    int display_ = -1;
};

constexpr int SCALE = 2;
constexpr int LEFT = (DISPLAY_WIDTH - 640 * SCALE) / 2;  // the window opens centred
constexpr int TOP = (DISPLAY_HEIGHT - 480 * SCALE) / 2;

// Window pixels that differ from the snapped screen, scaled up, at the
// window's place on the display.
int pixels_unlike(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& snapped) {
    if (shown.empty() || snapped.size() != 640u * 480u) return -1;
    int unlike = 0;
    for (int y = 0; y < 480 * SCALE; ++y) {
        for (int x = 0; x < 640 * SCALE; ++x) {
            const uint8_t want = snapped[static_cast<std::size_t>(y / SCALE) * 640 + x / SCALE];
            unlike += shown[static_cast<std::size_t>(TOP + y) * DISPLAY_WIDTH + LEFT + x] != want;
        }
    }
    return unlike;
}

// The window shows the snapped screen within a few seconds.
int pixels_unlike_soon(const std::string& fb_file, const std::vector<uint8_t>& snapped) {
    int unlike = -1;
    for (int i = 0; i < 50 && unlike != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        unlike = pixels_unlike(display_blue(fb_file), snapped);
    }
    return unlike;
}

TEST_F(WindowRun, ShowsEveryScreenPixelForPixelAtItsScaleAsItChanges) {
    // The same keys headless give the screens the window must show: the title,
    // the menu over the ring, the ring alone once Esc puts back what the menu
    // covered, the quit question once the menu is back, and the screen after
    // No puts back what the question covered, away from the screen's edges.
    // Each key waits for the screen of the one before, as the menu drops keys
    // typed while a command runs.
    struct Step {
        const char* keysym;
        const char* script_key;
        const char* snapped;
    };
    const Step steps[] = {
        {nullptr, nullptr, "title.png"},  {"space", "Space", "menu.png"},
        {"Escape", "Esc", "ring.png"},    {"Escape", "Esc", "menu_again.png"},
        {"q", "q", "question.png"},       {"n", "n", "answered.png"},
    };
    std::string script;
    for (const Step& step : steps) {
        if (step.script_key != nullptr) script += "key " + std::string(step.script_key) + "\n";
        script += snap(step.snapped);
    }
    const RunResult headless = run(script);
    ASSERT_EQ(headless.exit_status, 0) << headless.err;
    std::filesystem::remove(path("zelkora.cfg"));
    const std::string command = "DISPLAY=" + display() + " timeout -s TERM 30 " + ZELKORA_BINARY +
                                " --input demo --no-mouse --scale " + std::to_string(SCALE) + " --drive " +
                                drive.dir().string() + " >/dev/null 2>&1 & echo $! >" + path("zelkora.pid");
    ASSERT_EQ(std::system(command.c_str()), 0);
    XKeys keys(display());
    if (!keys.ready()) {
        GTEST_SKIP() << "no XTEST client library to type with";
    }
    keys.point_at(DISPLAY_WIDTH / 2, DISPLAY_HEIGHT / 2);
    for (const Step& step : steps) {
        if (step.keysym != nullptr) keys.press(step.keysym);
        int w = 0;
        int h = 0;
        EXPECT_EQ(pixels_unlike_soon(shown_file(), read_gray_png(path(step.snapped), w, h)), 0)
            << step.snapped;
    }
    const std::string stop = "kill $(cat " + path("zelkora.pid") + ") 2>/dev/null";
    [[maybe_unused]] const int ignored = std::system(stop.c_str());
}

TEST_F(WindowRun, OpensItsWindowAndEndsInOrderWhenClosed) {
    // The terminal's signal closes the window as the window manager would.
    const std::string command = "DISPLAY=:" + std::to_string(display_) +
                                " timeout --preserve-status -s TERM 4 " + ZELKORA_BINARY +
                                " --input demo --drive " + drive.dir().string() + " >" + path("out") +
                                " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(drive.read("zelkora.cfg").size(), 25u) << "closing writes the configuration";
}

}  // namespace
