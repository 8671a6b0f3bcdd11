#include "platform/signal/unpaced_reading.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/host/private/monotonic_clock.hpp"

namespace {

// A live source is asked again after this, when it had nothing new.
constexpr auto LIVE_WAIT = std::chrono::milliseconds(50);

volatile std::sig_atomic_t interrupted = 0;

// Stays in place: the same interrupt may come twice (to the program and to its
// process group), and the reading ends within a moment anyway.
void note_interrupt(int signal_number) {
    interrupted = 1;
    std::signal(signal_number, note_interrupt);
}

}  // namespace

void end_reading_on_interrupt() {
    std::signal(SIGINT, note_interrupt);
    std::signal(SIGTERM, note_interrupt);
}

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
    Ticks reach = std::min(until, source.available_until());
    if (reach <= from) {
        std::this_thread::sleep_for(LIVE_WAIT);
        reach = std::min(until, source.available_until());
        if (reach <= from) {
            return from;
        }
    }
    source.edges_until(reach, out);
    return reach;
}
