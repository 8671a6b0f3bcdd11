// What a window's look at the frame costs: finding the changed rows when
// nothing, a band (the tuning spectrum's rows) or everything changed, and
// widening the rows at a scale.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/host/private/window_frame.hpp"

namespace {

std::unique_ptr<Frame> gray_frame() {
    auto f = std::make_unique<Frame>();
    for (uint8_t c = 0; c < 16; ++c) {
        f->colour_register_of[c] = c;
        f->register_gray[c] = static_cast<uint8_t>(4 * c);
    }
    return f;
}

// range(0): rows changed between looks, from row 200 on.
void find_changed_rows(benchmark::State& state) {
    const std::unique_ptr<Frame> f = gray_frame();
    ShownFrame shown;
    shown.take_changes(*f);
    const auto rows = static_cast<int>(state.range(0));
    uint8_t colour = 0;
    for (auto _ : state) {
        colour = static_cast<uint8_t>((colour + 1) & 0x0F);
        for (int y = 200; y < 200 + rows && y < SCREEN_HEIGHT; ++y) f->pixels[y][y] = colour;
        benchmark::DoNotOptimize(shown.take_changes(*f).data());
    }
}
BENCHMARK(find_changed_rows)->Arg(0)->Arg(256)->Arg(280);

// range(0): the scale; one whole frame of rows per iteration.
void widen_frame(benchmark::State& state) {
    const std::unique_ptr<Frame> f = gray_frame();
    const auto scale = static_cast<int>(state.range(0));
    ColourPixels pixels;
    for (uint32_t c = 0; c < 16; ++c) pixels[c] = 0xFF000000u | c * 0x111111u;
    std::vector<uint32_t> row(static_cast<std::size_t>(SCREEN_WIDTH * scale));
    for (auto _ : state) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            scale_row(f->pixels[y], pixels, scale, row.data());
            benchmark::DoNotOptimize(row.data());
        }
    }
}
BENCHMARK(widen_frame)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
