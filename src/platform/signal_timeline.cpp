/*
 * Runs the edges of the source and the ticks of the pixel clock in time order through two
 * handlers, all on one shared Timeline. timeline_start sets the handlers and the first tick;
 * timeline_advance_to then catches up to the given time, running the edges due by a tick before
 * the tick itself. A tick handler may reload the clock or stop the timeline, so the state is
 * looked at again after each tick.
 */
#include "platform/signal_timeline.hpp"

#include <vector>

#include "platform/signal_source.hpp"

namespace {

constexpr Ticks FULL_COUNT = 65536;

struct Timeline {
    std::unique_ptr<SignalSource> source;
    EdgeHandler edge = nullptr;
    TickHandler tick = nullptr;
    bool running = false;
    Ticks now = 0;             // how far events have run
    Ticks last_edge = 0;
    Ticks next_tick = 0;
    Ticks count = FULL_COUNT;  // the pixel clock's period in force
    bool reloaded = false;
    std::optional<Ticks> stopped_at;
    std::vector<Ticks> edges;
    size_t next_edge = 0;
};

Timeline timeline;

Ticks count_ticks(uint16_t count) { return count == 0 ? FULL_COUNT : count; }

// Edges up to `until` from the source, through the edge handler in order.
void run_edges_until(Ticks until) {
    // Emptied only when all its edges have been handled: ones later than `until` stay for the next
    // call.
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
        // An interval of 70000 ticks arrives as 4464, as from a 16-bit counter.
        timeline.edge(static_cast<uint16_t>((at - timeline.last_edge) & 0xFFFF));
        timeline.last_edge = at;
        ++timeline.next_edge;
    }
    timeline.now = until;
}

void run_tick() {
    // Cleared first so that a pixel_clock_load made by the handler shows, and its next_tick
    // stands. Otherwise the period is added to the time the tick was due, not to the clock, so
    // late calls add no drift.
    timeline.reloaded = false;
    timeline.tick();
    if (!timeline.reloaded) {
        timeline.next_tick += timeline.count;
    }
}

}  // namespace

void set_signal_source(std::unique_ptr<SignalSource> source) { timeline.source = std::move(source); }

SignalSource* signal_source() { return timeline.source.get(); }

void timeline_start(EdgeHandler edge, TickHandler tick, uint16_t count) {
    if (!timeline.source) {
        timeline.source = make_silent_source();
    }
    timeline.edge = edge;
    timeline.tick = tick;
    timeline.now = host().now();
    timeline.count = count_ticks(count);
    timeline.next_tick = timeline.now + timeline.count;
    timeline.edges.clear();
    timeline.next_edge = 0;
    timeline.source->set_running(true, timeline.now);
    timeline.stopped_at.reset();
    timeline.running = true;
}

void timeline_stop() {
    if (!timeline.running) {
        return;
    }
    timeline.running = false;
    timeline.source->set_running(false, timeline.now);
    // The time that events have run to, which may lie behind the host's clock.
    timeline.stopped_at = timeline.now;
}

bool timeline_running() { return timeline.running; }

void pixel_clock_load(uint16_t count) {
    timeline.count = count_ticks(count);
    timeline.next_tick = timeline.now + timeline.count;
    timeline.reloaded = true;
}

void timeline_wait_tick() {
    if (timeline.running) {
        host().sleep_until(timeline.next_tick);
    }
}

void timeline_advance_to(Ticks now) {
    if (!timeline.running) {
        return;
    }
    // With next_tick 1000, count 500 and now 2100, ticks run at 1000, 1500 and 2000; the edges
    // after 2000 follow below.
    while (timeline.running && timeline.next_tick <= now) {
        run_edges_until(timeline.next_tick);
        run_tick();
    }
    if (timeline.running && now > timeline.now) {
        run_edges_until(now);
    }
}

std::optional<Ticks> signal_end_since(Ticks since) {
    if (timeline.stopped_at && *timeline.stopped_at >= since) {
        return timeline.stopped_at;
    }
    if (!timeline.source) {
        return since;
    }
    const std::optional<Ticks> end = timeline.source->signal_end_after(since);
    if (!end) {
        // A paused recording or a live source: nobody listens, nothing is to come.
        return timeline.running ? std::nullopt : std::optional<Ticks>(since);
    }
    if (*end <= host().now()) {
        return end;
    }
    return std::nullopt;
}

void reset_timeline() {
    // A running source is told to halt before the assignment destroys it.
    timeline_stop();
    timeline = Timeline{};
}
