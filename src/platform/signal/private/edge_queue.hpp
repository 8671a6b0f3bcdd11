#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// Edges that a detector found ahead of the timeline, handed out in time order
// as the timeline reaches them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/host.hpp"

class EdgeQueue {
public:
    // Where the detector appends what it finds, in time order.
    std::vector<Ticks>& found() {
        // The delivered front goes once it is the larger part: amortised, no copy per edge.
        if (next_ > 0 && next_ * 2 >= found_.size()) {
            found_.erase(found_.begin(), found_.begin() + static_cast<std::ptrdiff_t>(next_));
            next_ = 0;
        }
        return found_;
    }

    // Every edge t with delivered_until() < t <= until, moved by `offset` onto the timeline.
    void deliver_until(Ticks until, std::vector<Ticks>& out, int64_t offset = 0) {
        for (; next_ < found_.size() && found_[next_] <= until; ++next_) {
            if (found_[next_] > delivered_) {
                out.push_back(static_cast<Ticks>(static_cast<int64_t>(found_[next_]) + offset));
            }
        }
        delivered_ = until;
    }

    // Nothing found yet, and nothing up to `from` to be delivered.
    void restart(Ticks from) {
        found_.clear();
        next_ = 0;
        delivered_ = from;
    }

    Ticks delivered_until() const { return delivered_; }
    void set_delivered_until(Ticks until) { delivered_ = until; }

private:
    std::vector<Ticks> found_;
    std::size_t next_ = 0;
    Ticks delivered_ = 0;
};
