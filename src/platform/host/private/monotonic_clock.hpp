#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The host's monotonic clock in timer ticks, counted from its first reading.
#include <chrono>
#include <cstdint>

#include "platform/host/host.hpp"

inline Ticks monotonic_ticks() {
    using clock = std::chrono::steady_clock;
    constexpr uint64_t NS_PER_SECOND = 1000000000u;
    static const clock::time_point epoch = clock::now();
    const auto elapsed_ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - epoch).count());
    // Whole seconds and the rest apart, so that the product never overflows.
    return elapsed_ns / NS_PER_SECOND * PIT_CLOCK + elapsed_ns % NS_PER_SECOND * PIT_CLOCK / NS_PER_SECOND;
}
