#include "platform/signal/unpaced_reading.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/host/private/monotonic_clock.hpp"
#include "platform/signal/private/reading_interrupt.hpp"

namespace {

// A live source is asked again after this, when it had nothing new.
constexpr auto LIVE_WAIT = std::chrono::milliseconds(50);

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t interrupt_signal = 0;
// The interrupt writes a byte here, and nobody reads it: a wait on the read
// end wakes at once, and every later wait finds it readable too.
int wake_pipe[2] = {-1, -1};

// Stays in place: the same interrupt may come twice (to the program and to its
// process group), and the reading ends within a moment anyway.
void note_interrupt(int signal) {
    interrupted = 1;
    interrupt_signal = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
}

// Kept clear of standard input, output and error: were one closed, the pipe
// would take its number and be read as the audio.
int above_standard_fds(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

void open_wake_pipe() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_pipe[0] = above_standard_fds(wake_pipe[0]);
        wake_pipe[1] = above_standard_fds(wake_pipe[1]);
    }
    if (wake_pipe[0] < 0 || wake_pipe[1] < 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
}

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM};
// The program's own handlers, set aside while a stream is opened.
struct sigaction set_aside[std::size(ENDING_SIGNALS)];
bool waking_while_opening = false;

}  // namespace

InterruptWhileOpening::InterruptWhileOpening() {
    if (interrupt_wake_fd() >= 0) {
        return;
    }
    open_wake_pipe();
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        sigaction(ENDING_SIGNALS[i], nullptr, &set_aside[i]);
        // A signal the program ignores stays ignored.
        if (set_aside[i].sa_handler != SIG_IGN) {
            sigaction(ENDING_SIGNALS[i], &action, nullptr);
        }
    }
    waking_while_opening = true;
}

InterruptWhileOpening::~InterruptWhileOpening() {
    if (!waking_while_opening) {
        return;
    }
    waking_while_opening = false;
    for (size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        sigaction(ENDING_SIGNALS[i], &set_aside[i], nullptr);
    }
    // The interrupt that ended the wait goes on to the program's handler, or
    // ends the program as it would have.
    if (interrupt_signal != 0) {
        raise(interrupt_signal);
    }
}

void end_reading_on_interrupt() {
    open_wake_pipe();
    // Other calls carry on (SA_RESTART): a chart being written is not cut
    // short. A wait for a stream watches the pipe and ends at once.
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupt_wake_fd() { return wake_pipe[0]; }

bool reading_interrupted() { return interrupted != 0; }

Ticks start_unpaced(SignalSource& source) {
    const Ticks origin = source.live() ? monotonic_ticks() : 0;
    source.set_running(true, origin);
    return origin;
}

Ticks read_edges_until(SignalSource& source, Ticks from, Ticks until, std::vector<Ticks>& out) {
    if (!source.live()) {
        source.edges_until(until, out);
        return until;
    }
    // A live source is read in the same whole stretches as a recording, so that
    // its charts come out as the recording of the same signal gives them; only
    // its end or an interrupt cuts a stretch short.
    Ticks reach = std::min(until, source.available_until());
    while (reach < until && !reading_interrupted() && !source.signal_end_after(from)) {
        std::this_thread::sleep_for(LIVE_WAIT);
        reach = std::min(until, source.available_until());
    }
    if (reach <= from) {
        return from;
    }
    source.edges_until(reach, out);
    return reach;
}
