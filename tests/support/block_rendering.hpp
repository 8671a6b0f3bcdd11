#pragma once
// A transmission rendered in pieces of many sizes, and in two halves back to
// front, against the same recording rendered at once: the far side of the air
// must give the same samples however it is asked for them.
#include <cstdint>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

std::vector<float> render_range(demo::DemoTransmitter& transmitter, uint64_t first, uint64_t count);

// Records a failure for every way of rendering that differs from the whole.
void expect_the_same_whatever_the_blocks(const demo::Transmission& transmission);
