#pragma once
// Charts drawn from a seed, for table tests that must not be tuned on what
// they test: the same seed draws the same chart on every machine and library
// (its own generator, no standard distributions), at any size. Grays are
// 0 black .. 255 white; most charts are white paper with black detail.
//
//     for (uint64_t seed = 1; seed <= 8; ++seed) {
//         const demo::Picture chart = seeded_chart(seed, {640, 200});   // mostly mixed charts
//     }
//     const demo::Picture rows = seeded_chart(7, {640, 200}, ChartFamily::alternating_rows);
//
// The families (a seed picks one, mixed for most seeds, or it is given):
//   text              blocks of lettering at several sizes, 8 x 8 and 8 x 16, some boxed, some white on black
//   isobars           thin smooth contours, closed round highs and lows and open across, numbered; H and L
//   coastline         fractal land edges, the land white, shaded or stippled
//   grid              latitude and longitude, straight or converging on a pole, with labels
//   hatching          shapes hatched one way, crossed, ruled or stippled
//   alternating_rows  whole rows alternating dark and light, one or a few at a time
//   stripes           single-pixel columns, alternating or scattered
//   gradient          ramps across, down, aslant or round, smooth or in 16 steps
//   weather_symbols   fronts with triangles and semicircles, H and L, wind barbs at stations
//   blank             white but for a mark or two
//   satellite         smooth noise of all 256 grays, bright cloud over dark sea
//   mixed             panels of the others, most often a weather map (land, grid, isobars, fronts)
// Each chart has a white margin or none and a black frame or none.
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/chart_set.hpp"

enum class ChartFamily : uint8_t {
    text,
    isobars,
    coastline,
    grid,
    hatching,
    alternating_rows,
    stripes,
    gradient,
    weather_symbols,
    blank,
    satellite,
    mixed,
};

std::vector<ChartFamily> chart_families();
// Letters and underscores, fit for test names.
std::string_view family_name(ChartFamily family);

// How a seeded chart is laid out on its page.
struct SeededLayout {
    ChartFamily family = ChartFamily::mixed;
    int margin_px = 0;  // white round the frame, or round the drawing where there is none
    int frame_px = 0;   // the black frame's thickness; 0 for none
    int drawing_inset_px = 0;  // from each edge of the page to the drawing: margin, frame and a gap
};
SeededLayout seeded_layout(uint64_t seed, ChartSize size);
SeededLayout seeded_layout(uint64_t seed, ChartSize size, ChartFamily family);

demo::Picture seeded_chart(uint64_t seed, ChartSize size);
demo::Picture seeded_chart(uint64_t seed, ChartSize size, ChartFamily family);
