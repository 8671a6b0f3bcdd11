#include "platform/host/host.hpp"

#include <algorithm>

#include "platform/pc/private/key_events.hpp"
#include "platform/pc/private/pointer_events.hpp"

namespace {

// Lets the services run before a real host is chosen (the layers above are
// tested that way). Nothing can ever arrive, so a wait without a limit ends it.
class QuietHost final : public Host {
public:
    bool open_display(std::string&) override { return true; }
    void close_display() override {}
    Ticks now() override { return time_; }
    void poll_input() override {}
    void wait_for_input(Ticks until) override {
        if (until == NO_TIME_LIMIT) {
            over_ = true;
        } else {
            time_ = std::max(time_, until);
        }
    }
    void sleep_until(Ticks until) override { time_ = std::max(time_, until); }
    void tone(unsigned) override {}
    void warp_pointer(int, int) override {}
    bool closed() override { return over_; }

private:
    Ticks time_ = 0;
    bool over_ = false;
};

QuietHost quiet_host;
Host* active_host = &quiet_host;
std::string source_name = "no input";

}  // namespace

Host& host() { return *active_host; }

void set_host(Host* active) {
    if (active == nullptr) {
        quiet_host = QuietHost{};
        active = &quiet_host;
    }
    active_host = active;
}

void host_status(const std::string& text) { active_host->show_status(text); }

std::string status_title(const std::string& text, bool no_input) {
    const std::string told = no_input ? (text.empty() ? "no input" : text + " - no input") : text;
    return told.empty() ? "Zelkora" : "Zelkora - " + told;
}

void set_input_name(const std::string& name) { source_name = name; }

const std::string& input_name() { return source_name; }

void check_open() {
    if (active_host->closed()) {
        throw ProgramClosed{};
    }
}

void reset_input_devices() {
    reset_keyboard();
    reset_pointer();
}
