// Charts drawn from seeds: the same seed the same chart, at the size asked,
// each family drawing what it is named for, framed or not, with a margin or not.
#include "support/seeded_chart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

constexpr ChartSize SIZE = {640, 300};
constexpr uint64_t SEEDS = 12;

uint8_t at(const demo::Picture& p, int x, int y) { return p.grays[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)]; }

// The pixels of the drawing, inside the margin and the frame.
struct Inside {
    int left, top, right, bottom;
};
Inside inside_of(uint64_t seed, ChartFamily family) {
    const int by = seeded_layout(seed, SIZE, family).drawing_inset_px;
    return {by, by, SIZE.width - by, SIZE.lines - by};
}

template <typename Count>
double share_inside(const Inside& in, Count counts) {
    long hits = 0;
    for (int y = in.top; y < in.bottom; ++y) {
        for (int x = in.left; x < in.right; ++x) {
            hits += counts(x, y) ? 1 : 0;
        }
    }
    return static_cast<double>(hits) / static_cast<double>((in.right - in.left) * (in.bottom - in.top));
}

TEST(SeededChart, ASeedDrawsTheSameChartEveryTimeAtTheSizeAsked) {
    for (const ChartSize size : {SIZE, ChartSize{1810, 64}, ChartSize{905, 7}, ChartSize{3, 2}}) {
        for (uint64_t seed = 0; seed < 3; ++seed) {
            for (const ChartFamily family : chart_families()) {
                const demo::Picture chart = seeded_chart(seed, size, family);
                EXPECT_EQ(chart.width, size.width);
                EXPECT_EQ(chart.lines, size.lines);
                EXPECT_EQ(chart.grays.size(), static_cast<size_t>(size.width) * static_cast<size_t>(size.lines));
                EXPECT_EQ(seeded_chart(seed, size, family).grays, chart.grays) << seed << " " << family_name(family);
            }
            const SeededLayout layout = seeded_layout(seed, size);
            EXPECT_EQ(seeded_chart(seed, size).grays, seeded_chart(seed, size, layout.family).grays) << seed;
        }
    }
}

TEST(SeededChart, SeedsDifferAndMostDrawMixedCharts) {
    std::set<std::vector<uint8_t>> pictures;
    std::map<ChartFamily, int> families;
    std::set<std::pair<bool, bool>> layouts;  // framed, with a margin
    constexpr uint64_t MANY = 100;
    for (uint64_t seed = 1; seed <= MANY; ++seed) {
        if (seed <= 2 * SEEDS) {
            pictures.insert(seeded_chart(seed, SIZE).grays);
        }
        const SeededLayout layout = seeded_layout(seed, SIZE);
        ++families[layout.family];
        layouts.insert({layout.frame_px > 0, layout.margin_px > 0});
    }
    EXPECT_EQ(pictures.size(), 2 * SEEDS);
    EXPECT_GT(families[ChartFamily::mixed], static_cast<int>(MANY / 2));
    EXPECT_GE(families.size(), chart_families().size() - 1);
    EXPECT_EQ(layouts.size(), 4u);
    std::set<std::string_view> names;
    for (const ChartFamily family : chart_families()) {
        names.insert(family_name(family));
    }
    EXPECT_EQ(names.size(), chart_families().size());
}

TEST(SeededChart, AFramedChartHasADarkBorderAndAMarginIsWhite) {
    for (uint64_t seed = 0; seed < 4 * SEEDS; ++seed) {
        const demo::Picture chart = seeded_chart(seed, SIZE);
        const SeededLayout layout = seeded_layout(seed, SIZE);
        const int m = layout.margin_px;
        for (int x = 0; x < SIZE.width; ++x) {
            for (int y = 0; y < SIZE.lines; ++y) {
                const int from_edge = std::min({x, y, SIZE.width - 1 - x, SIZE.lines - 1 - y});
                if (from_edge < m) {
                    ASSERT_EQ(at(chart, x, y), 255) << "seed " << seed << " at " << x << ", " << y;
                } else if (from_edge < m + layout.frame_px) {
                    ASSERT_EQ(at(chart, x, y), 0) << "seed " << seed << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(SeededChart, EachFamilyDrawsSomethingOfItsKind) {
    for (uint64_t seed = 0; seed < SEEDS; ++seed) {
        const auto chart = [&](ChartFamily family) { return seeded_chart(seed, SIZE, family); };
        const auto inside = [&](ChartFamily family) { return inside_of(seed, family); };

        const demo::Picture stripes = chart(ChartFamily::stripes);
        int single_columns = 0;
        for (int y = inside(ChartFamily::stripes).top; y < inside(ChartFamily::stripes).bottom && single_columns < 16; ++y) {
            single_columns = 0;
            for (int x = 1; x + 1 < SIZE.width; ++x) {
                single_columns += at(stripes, x, y) == 0 && at(stripes, x - 1, y) == 255 && at(stripes, x + 1, y) == 255;
            }
        }
        EXPECT_GE(single_columns, 16) << "stripes, seed " << seed;

        const demo::Picture rows = chart(ChartFamily::alternating_rows);
        const Inside in = inside(ChartFamily::alternating_rows);
        int turns = 0;
        for (int y = in.top; y + 1 < in.bottom; ++y) {
            const bool whole_rows = share_inside({in.left, y, in.right, y + 1}, [&](int x, int row) {
                                        return at(rows, x, row) == at(rows, in.left, row);
                                    }) == 1.0;
            turns += whole_rows && std::abs(at(rows, in.left, y) - at(rows, in.left, y + 1)) > 64;
        }
        EXPECT_GE(turns, (in.bottom - in.top) / 8) << "alternating rows, seed " << seed;

        const demo::Picture blank = chart(ChartFamily::blank);
        EXPECT_GE(share_inside(inside(ChartFamily::blank), [&](int x, int y) { return at(blank, x, y) == 255; }), 0.99)
            << "blank, seed " << seed;

        for (const ChartFamily smooth : {ChartFamily::gradient, ChartFamily::satellite}) {
            const demo::Picture p = chart(smooth);
            const Inside s = inside(smooth);
            std::set<uint8_t> grays;
            long small_steps = 0;
            for (int y = s.top; y < s.bottom; ++y) {
                for (int x = s.left; x + 1 < s.right; ++x) {
                    grays.insert(at(p, x, y));
                    small_steps += std::abs(at(p, x + 1, y) - at(p, x, y)) <= 8;
                }
            }
            EXPECT_GE(grays.size(), 8u) << family_name(smooth) << ", seed " << seed;
            EXPECT_GE(static_cast<double>(small_steps) / ((s.right - s.left - 1) * (s.bottom - s.top)), 0.9)
                << family_name(smooth) << ", seed " << seed;
        }

        for (const ChartFamily drawn : {ChartFamily::text, ChartFamily::isobars, ChartFamily::coastline, ChartFamily::grid,
                                        ChartFamily::hatching, ChartFamily::weather_symbols, ChartFamily::mixed}) {
            const demo::Picture p = chart(drawn);
            const Inside d = inside(drawn);
            EXPECT_GE(share_inside(d, [&](int x, int y) { return at(p, x, y) >= 128; }), 0.5)
                << family_name(drawn) << ", seed " << seed;
            EXPECT_GE(share_inside(d, [&](int x, int y) { return at(p, x, y) == 0; }), 0.002)
                << family_name(drawn) << ", seed " << seed;
        }
    }
}

}  // namespace
