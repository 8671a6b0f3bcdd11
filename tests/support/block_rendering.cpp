#include "support/block_rendering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "support/transmission_wav.hpp"

std::vector<float> render_range(demo::DemoTransmitter& transmitter, uint64_t first, uint64_t count) {
    std::vector<float> samples(count);
    transmitter.render(first, samples);
    return samples;
}

void expect_the_same_whatever_the_blocks(const demo::Transmission& transmission) {
    demo::DemoTransmitter whole(transmission);
    const std::vector<float> reference = render_recording(whole);
    demo::DemoTransmitter pieces(transmission);
    std::vector<float> joined(reference.size());
    for (size_t at = 0, piece = 1; at < joined.size(); piece = piece * 7 % 4099 + 1) {
        const size_t count = std::min(piece, joined.size() - at);
        pieces.render(at, std::span<float>(joined).subspan(at, count));
        at += count;
    }
    EXPECT_EQ(joined, reference);
    demo::DemoTransmitter backwards(transmission);
    const uint64_t middle = reference.size() / 2;
    const std::vector<float> second_half = render_range(backwards, middle, reference.size() - middle);
    const std::vector<float> first_half = render_range(backwards, 0, middle);
    EXPECT_TRUE(std::equal(first_half.begin(), first_half.end(), reference.begin()));
    EXPECT_TRUE(std::equal(second_half.begin(), second_half.end(), reference.begin() + static_cast<std::ptrdiff_t>(middle)));
    EXPECT_EQ(render_range(backwards, reference.size(), 100), std::vector<float>(100, 0.0f));
}
