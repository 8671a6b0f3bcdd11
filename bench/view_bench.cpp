// The picture on the screen: a full redraw of the 307,200 pairs from an origin
// in the middle of a row, and a zoom of a zone whose rows run past the ring's
// last byte, each in milliseconds of one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/signal/test_chart.hpp"
#include "program_state.hpp"
#include "support/test_host.hpp"
#include "view/screen_render.hpp"

namespace {

// Two chart lines to a pair, the chart's grays as levels 0 white .. 15 black.
void fill_ring_from_chart() {
    const std::vector<uint8_t> chart = draw_test_chart(120);
    for (int k = 0; k < RING_SIZE; ++k) {
        const int row = k / RING_COLUMNS;
        const int column = k % RING_COLUMNS;
        const int upper = 15 - (chart[static_cast<size_t>(2 * row * CHART_WIDTH + column)] >> 4);
        const int lower = 15 - (chart[static_cast<size_t>((2 * row + 1) * CHART_WIDTH + column)] >> 4);
        ring_start[k] = static_cast<uint8_t>(upper | (lower << 4));
    }
}

// The program as far as drawing the picture needs: graphics and a ring holding the test chart.
class PictureOnScreen {
public:
    PictureOnScreen() {
        reset_program_state();
        int driver = VGA;
        int mode = VGAHI;
        initgraph(&driver, &mode, "");
        init_gray_palette();
        ring_allocate();
        fill_ring_from_chart();
    }
    ~PictureOnScreen() {
        ring_release();
        reset_program_state();
    }
    PictureOnScreen(const PictureOnScreen&) = delete;
    PictureOnScreen& operator=(const PictureOnScreen&) = delete;

private:
    ScopedTestHost host_;
};

void BM_FullView(benchmark::State& state) {
    PictureOnScreen picture;
    view_origin = ring_start + 640 * 100 + 333;
    for (auto _ : state) {
        redraw_pending = 1;
        render_view();
        benchmark::DoNotOptimize(frame().pixels[479][639]);
    }
    state.SetItemsProcessed(state.iterations() * RING_SIZE);
}
BENCHMARK(BM_FullView)->Unit(benchmark::kMillisecond);

void BM_Zoom(benchmark::State& state) {
    PictureOnScreen picture;
    view_origin = ring_start + RING_SIZE - 640 * 100 - 50;
    for (auto _ : state) {
        render_zoom(200, 60);
        benchmark::DoNotOptimize(frame().pixels[479][639]);
    }
}
BENCHMARK(BM_Zoom)->Unit(benchmark::kMillisecond);

}  // namespace
