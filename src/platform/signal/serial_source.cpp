/*
 * Turns changes on a serial port's status lines into a queue of timed edges. A start clears the
 * queue, reopens the port if another device is wanted, sets the control lines and launches a
 * watcher thread. The watcher stamps each change and queues it, and edges_until drains the queue
 * under the same mutex. A stop wakes the watcher with a signal, joins it, then restores the
 * control lines. Starting, stopping and destroying touch the thread and the descriptor without
 * that lock, so they must not overlap.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signal/private/edge_queue.hpp"
#include "platform/host/private/monotonic_clock.hpp"
#include "platform/signal/signal_source.hpp"

namespace {

constexpr unsigned DEFAULT_COM_PORT = 2;
constexpr int MODEM_STATUS_LINES = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;
// Wakes the watcher out of its wait for a modem-status change.
constexpr int WAKE_SIGNAL = SIGUSR2;
constexpr auto WAKE_RETRY = std::chrono::milliseconds(1);

// Does nothing, but must exist: an ignored signal would not interrupt the wait, and the default
// action would end the process.
void ignore_wake(int) {}

// Installed without SA_RESTART, so that the wait returns with EINTR.
void install_wake_handler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = ignore_wake;
        sigemptyset(&action.sa_mask);
        return sigaction(WAKE_SIGNAL, &action, nullptr) == 0;
    }();
    (void)installed;
}

// The receiver's zero-crossing interface on a real serial port: every change
// of a modem-status line is an edge, timed with the host's monotonic clock.
class SerialSource : public SignalSource {
public:
    SerialSource(std::string device, ComPortSetting com_port)
        : fixed_device_(std::move(device)), com_port_(std::move(com_port)) {}

    // The watcher uses fd_, so it must be gone before the port is closed.
    ~SerialSource() override {
        stop_watching();
        close_port();
    }

    bool open_port(std::string& error) {
        const std::string device = wanted_device();
        // Without a device named, the reason names the one the COM port chose.
        const std::string named = fixed_device_.empty() ? device + ": " : std::string();
        // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the port from
        // becoming the controlling terminal.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            error = named + std::strerror(errno);
            return false;
        }
        termios settings{};
        if (tcgetattr(fd, &settings) != 0) {
            error = named + (errno == ENOTTY ? std::string("not a serial port") : std::strerror(errno));
            ::close(fd);
            return false;
        }
        // Kept before the change to raw mode, for close_port to put back.
        saved_settings_ = settings;
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
        fd_ = fd;
        device_ = device;
        return true;
    }

    void set_running(bool running, Ticks now) override {
        // After a start that failed, watching_ is still false: a stop then does nothing, and
        // another start tries again.
        if (running == watching_) {
            return;
        }
        if (!running) {
            stop_watching();
            ioctl(fd_, TIOCMSET, &saved_modem_lines_);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            edges_.restart(now);
        }
        // device_ is empty after a failed open, so this also retries the port at each start.
        if (wanted_device() != device_) {
            close_port();
            std::string ignored;
            open_port(ignored);  // a port that fails to open stays silent
        }
        if (fd_ < 0 || ioctl(fd_, TIOCMGET, &saved_modem_lines_) != 0) {
            return;
        }
        const int rts = TIOCM_RTS;
        const int dtr = TIOCM_DTR;
        ioctl(fd_, TIOCMBIS, &rts);
        ioctl(fd_, TIOCMBIC, &dtr);
        install_wake_handler();
        watching_ = true;
        // Set before the thread exists: were it still true, a stop could skip the wake-up and
        // block in the join.
        watcher_done_ = false;
        watcher_ = std::thread([this] { watch(); });
    }

    void edges_until(Ticks until, std::vector<Ticks>& out) override {
        const std::lock_guard lock(mutex_);
        edges_.deliver_until(until, out);
    }

    Ticks available_until() override { return monotonic_ticks(); }
    bool live() const override { return true; }
    std::optional<Ticks> signal_end_after(Ticks) override { return std::nullopt; }

private:
    std::string wanted_device() const {
        if (!fixed_device_.empty()) {
            return fixed_device_;
        }
        return com_port_device(com_port_ ? com_port_() : DEFAULT_COM_PORT);
    }

    void watch() {
        while (watching_) {
            if (ioctl(fd_, TIOCMIWAIT, MODEM_STATUS_LINES) == 0) {
                // Stamped before taking the lock, so a wait for the mutex does not shift the edge.
                const Ticks at = monotonic_ticks();
                const std::lock_guard lock(mutex_);
                edges_.found().push_back(at);
            } else if (errno != EINTR) {
                break;  // the port failed: silence from here on
            }
        }
        // Also reached after a port failure: the thread then stays joinable, and the next stop
        // needs no wake-up before the join.
        watcher_done_ = true;
    }

    void stop_watching() {
        if (!watcher_.joinable()) {
            return;
        }
        watching_ = false;
        // The wake-up may come before the watcher is back in its wait: repeat it.
        while (!watcher_done_) {
            pthread_kill(watcher_.native_handle(), WAKE_SIGNAL);
            std::this_thread::sleep_for(WAKE_RETRY);
        }
        watcher_.join();
    }

    void close_port() {
        if (fd_ >= 0) {
            tcsetattr(fd_, TCSANOW, &saved_settings_);
            ::close(fd_);
            fd_ = -1;
        }
        device_.clear();
    }

    std::string fixed_device_;
    ComPortSetting com_port_;
    std::string device_;  // the one open
    int fd_ = -1;
    termios saved_settings_{};
    int saved_modem_lines_ = 0;

    std::thread watcher_;
    std::atomic<bool> watching_ = false;
    std::atomic<bool> watcher_done_ = true;
    std::mutex mutex_;  // guards edges_, shared with the watcher
    EdgeQueue edges_;
};

}  // namespace

std::string com_port_device(unsigned com_port) {
    // Outside 1 to 4 the default applies: 0 or 5 becomes port 2, and so /dev/ttyS1.
    if (com_port < 1 || com_port > 4) {
        com_port = DEFAULT_COM_PORT;
    }
    return "/dev/ttyS" + std::to_string(com_port - 1);
}

std::unique_ptr<SignalSource> make_serial_source(const std::string& device, ComPortSetting com_port,
                                                 std::string& error) {
    auto source = std::make_unique<SerialSource>(device, std::move(com_port));
    if (!source->open_port(error)) {
        return nullptr;
    }
    return source;
}
