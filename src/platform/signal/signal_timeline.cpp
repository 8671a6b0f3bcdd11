#include "platform/signal/signal_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/signal/signal_source.hpp"

namespace {

constexpr Ticks FULL_COUNT = 65536;

struct Timeline {
    std::unique_ptr<SignalSource> source;
    double speed = 1.0;        // signal time per host time; 0: unpaced
    Ticks host_anchor = 0;     // host time and signal time when the timing started
    Ticks signal_anchor = 0;
    EdgeHandler edge = nullptr;
    TickHandler tick = nullptr;
    TickPending pending = nullptr;
    bool polls_wake_on_edges = false;
    bool running = false;
    Ticks now = 0;             // how far events have run
    Ticks last_edge = 0;
    Ticks next_tick = 0;
    Ticks count = FULL_COUNT;  // the pixel clock's period in force
    bool reloaded = false;
    std::optional<Ticks> stopped_at;
    // The end the source named for a `since` while the timing runs; a running
    // source's end does not move, and the question comes at every poll.
    std::optional<Ticks> end_asked_since;
    std::optional<Ticks> end_named;
    std::vector<Ticks> edges;
    size_t next_edge = 0;
};

Timeline timeline;

Ticks count_ticks(uint16_t count) { return count == 0 ? FULL_COUNT : count; }

// Edges up to `until` from the source, through the edge handler in order.
void run_edges_until(Ticks until) {
    if (timeline.next_edge == timeline.edges.size()) {
        timeline.edges.clear();
        timeline.next_edge = 0;
    }
    timeline.source->edges_until(until, timeline.edges);
    while (timeline.next_edge < timeline.edges.size()) {
        const Ticks at = timeline.edges[timeline.next_edge];
        if (at > until) {
            break;
        }
        timeline.edge(static_cast<uint16_t>((at - timeline.last_edge) & 0xFFFF));
        timeline.last_edge = at;
        ++timeline.next_edge;
    }
    timeline.now = until;
}

// anchor + scaled, held at the end of time where it would not fit: a cast of a
// double beyond the range of Ticks is undefined.
Ticks saturated_sum(Ticks anchor, double scaled) {
    constexpr Ticks END = std::numeric_limits<Ticks>::max();
    constexpr double RANGE = 18446744073709551616.0;  // 2^64, exactly
    if (!(scaled < RANGE)) {
        return END;
    }
    const auto offset = static_cast<Ticks>(scaled);
    return offset > END - anchor ? END : anchor + offset;
}

Ticks signal_time_of(Ticks host_time) {
    if (timeline.speed <= 0.0) {
        return std::numeric_limits<Ticks>::max();
    }
    const Ticks elapsed = host_time - std::min(host_time, timeline.host_anchor);
    return saturated_sum(timeline.signal_anchor, static_cast<double>(elapsed) * timeline.speed);
}

Ticks host_time_of(Ticks signal_time) {
    if (timeline.speed <= 0.0) {
        return 0;
    }
    const Ticks elapsed = signal_time - std::min(signal_time, timeline.signal_anchor);
    return saturated_sum(timeline.host_anchor, std::ceil(static_cast<double>(elapsed) / timeline.speed));
}

// The time of the next edge before the next tick, or of the tick.
Ticks next_event() {
    if (!timeline.polls_wake_on_edges) {
        return timeline.next_tick;
    }
    if (timeline.next_edge == timeline.edges.size()) {
        timeline.source->edges_until(timeline.next_tick, timeline.edges);
    }
    if (timeline.next_edge < timeline.edges.size()) {
        return std::min(timeline.next_tick, timeline.edges[timeline.next_edge]);
    }
    return timeline.next_tick;
}

// When the signal reaches `t` on the host's clock: as paced, and for a live
// source once the capture holds it, so that a wait for samples still to come
// sleeps until they are due instead of asking again and again.
Ticks due_at(Ticks t) { return std::max(host_time_of(t), timeline.source->ready_at(t)); }

// A wait of the foreground's own while the timing runs shrinks as the replay
// speeds up: at a fixed length it would cap the speed; unpaced, there is none.
Ticks replayed_wait(Ticks wait) {
    if (!timeline.running) {
        return wait;
    }
    if (timeline.speed <= 0.0) {
        return 0;
    }
    return timeline.speed <= 1.0 ? wait : static_cast<Ticks>(static_cast<double>(wait) / timeline.speed);
}

void run_tick() {
    timeline.reloaded = false;
    timeline.tick();
    if (!timeline.reloaded) {
        timeline.next_tick += timeline.count;
    }
}

}  // namespace

void set_signal_source(std::unique_ptr<SignalSource> source) { timeline.source = std::move(source); }

SignalSource* signal_source() { return timeline.source.get(); }

void timeline_start(EdgeHandler edge, TickHandler tick, TickPending pending, uint16_t count) {
    if (!timeline.source) {
        timeline.source = make_silent_source();
    }
    timeline.edge = edge;
    timeline.tick = tick;
    timeline.pending = pending;
    timeline.polls_wake_on_edges = false;
    // The signal's clock never runs back, even after a faster replay.
    timeline.now = std::max(timeline.now, host().now());
    timeline.host_anchor = host().now();
    timeline.signal_anchor = timeline.now;
    timeline.count = count_ticks(count);
    timeline.next_tick = timeline.now + timeline.count;
    timeline.edges.clear();
    timeline.next_edge = 0;
    timeline.source->set_running(true, timeline.now);
    timeline.stopped_at.reset();
    timeline.end_asked_since.reset();
    timeline.running = true;
}

void timeline_stop() {
    if (!timeline.running) {
        return;
    }
    timeline.running = false;
    timeline.end_asked_since.reset();
    timeline.source->set_running(false, timeline.now);
    timeline.stopped_at = host().now();
}

bool timeline_running() { return timeline.running; }

void pixel_clock_load(uint16_t count) {
    timeline.count = count_ticks(count);
    timeline.next_tick = timeline.now + timeline.count;
    timeline.reloaded = true;
}

void timeline_wait_tick() {
    if (!timeline.running || timeline.pending()) {
        return;
    }
    const Ticks host_now = host().now();
    const Ticks due = due_at(timeline.next_tick);
    if (due <= host_now) {
        // The signal is behind the host: the tick is overdue and runs at once.
        timeline_advance_to(host_now);
    } else {
        host().sleep_until(due);
    }
}

void timeline_polls_wake_on_edges(bool on) { timeline.polls_wake_on_edges = on; }

void timeline_wait_event(Ticks idle) {
    const Ticks host_now = host().now();
    if (!timeline.running || timeline.pending()) {
        host().wait_for_input(host_now + replayed_wait(idle));
        return;
    }
    const Ticks due = due_at(next_event());
    if (due <= host_now) {
        host().poll_input();
        timeline_advance_to(host_now);
    } else {
        host().wait_for_input(due);
    }
}

// At most one tick runs per call, and nothing while the last tick is untaken:
// the signal waits at that tick, so the foreground sees the period as it stood
// then, and every tick however late it looks. A slow foreground makes the
// signal lag and catch up, never merge.
void timeline_advance_to(Ticks host_now) {
    if (!timeline.running || timeline.pending()) {
        return;
    }
    Ticks target = signal_time_of(host_now);
    if (timeline.source->live()) {
        target = std::min(target, timeline.source->available_until());
    }
    if (timeline.next_tick <= target) {
        run_edges_until(timeline.next_tick);
        run_tick();
    } else if (target > timeline.now) {
        run_edges_until(target);
    }
}

void set_replay_speed(double speed) { timeline.speed = speed; }

std::optional<Ticks> signal_end_since(Ticks since) {
    if (timeline.running && timeline.end_asked_since == since && timeline.end_named &&
        *timeline.end_named > timeline.now) {
        return std::nullopt;
    }
    if (timeline.stopped_at && *timeline.stopped_at >= since) {
        return timeline.stopped_at;
    }
    if (!timeline.source) {
        return since;
    }
    if (!timeline.running || timeline.end_asked_since != since) {
        timeline.end_named = timeline.source->signal_end_after(since);
        timeline.end_asked_since = timeline.running ? std::optional<Ticks>(since) : std::nullopt;
    }
    const std::optional<Ticks> end = timeline.end_named;
    if (!end) {
        // A paused recording or a live source: nobody listens, nothing is to come.
        return timeline.running ? std::nullopt : std::optional<Ticks>(since);
    }
    const Ticks delivered = timeline.running ? timeline.now : std::max(timeline.now, host().now());
    if (*end <= delivered) {
        return end;
    }
    return std::nullopt;
}

void reset_timeline() {
    timeline_stop();
    timeline = Timeline{};
}
