// The edges of a band of points: regression quantiles of one slope follow the
// band's edges, not the few wild points beyond them, whichever side they fall.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/robust_line.hpp"

namespace {

constexpr int POINTS = 40;
constexpr double BAND_BOTTOM = 5.0;
constexpr double SLOPE = 0.37;
constexpr double BAND_WIDTH = 10.0;
constexpr double WILD_DISTANCE = 20 * BAND_WIDTH;
// Over the points' span each edge stays within the band, or half its width
// beyond: wild points 20 to 40 widths off, as many as the share beyond the
// edge, would carry a least-squares line far away.
constexpr double BEYOND_WIDTHS = 0.5;
constexpr double EDGE_SHARE = 0.15;

struct BandCase {
    const char* name;
    double wild_above_share;
    double wild_below_share;
};

class QuantileBandOfPoints : public ::testing::TestWithParam<BandCase> {};

TEST_P(QuantileBandOfPoints, FollowsTheEdges) {
    const BandCase& c = GetParam();
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> x, y;
        const std::vector<double> weights(POINTS, 1.0);
        for (int k = 0; k < POINTS; ++k) {
            const double draw = unit(random);
            const double wild = draw < c.wild_above_share                         ? WILD_DISTANCE
                                : draw < c.wild_above_share + c.wild_below_share ? -WILD_DISTANCE
                                                                                 : 0.0;
            x.push_back(k);
            y.push_back(BAND_BOTTOM + SLOPE * k + BAND_WIDTH * unit(random) + wild * (1 + unit(random)));
        }
        const std::optional<decode::QuantileBand> band = decode::fit_quantile_band(x, y, weights, EDGE_SHARE);
        ASSERT_TRUE(band) << "seed " << seed;
        for (const auto& [intercept, below] : {std::pair{band->low_intercept, EDGE_SHARE}, std::pair{band->high_intercept, 1 - EDGE_SHARE}}) {
            for (const double at : {0.0, POINTS - 1.0}) {
                const double inside = intercept + band->slope * at - (BAND_BOTTOM + SLOPE * at);
                EXPECT_GE(inside, -BEYOND_WIDTHS * BAND_WIDTH) << "seed " << seed << " below " << below;
                EXPECT_LE(inside, (1 + BEYOND_WIDTHS) * BAND_WIDTH) << "seed " << seed << " below " << below;
            }
            int under = 0;
            for (int k = 0; k < POINTS; ++k) {
                under += y[static_cast<size_t>(k)] < intercept + band->slope * k ? 1 : 0;
            }
            EXPECT_NEAR(under, below * POINTS, 2) << "seed " << seed << " below " << below;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, QuantileBandOfPoints,
                         ::testing::Values(BandCase{"alone", 0.0, 0.0}, BandCase{"wild_points_above", 0.05, 0.0},
                                           BandCase{"wild_points_below", 0.0, 0.05},
                                           BandCase{"wild_points_both_sides", 0.05, 0.05}),
                         [](const ::testing::TestParamInfo<BandCase>& param) { return std::string(param.param.name); });

TEST(QuantileBand, NeedsTwoPointsApart) {
    const std::vector<double> x{3.0, 3.0, 3.0};
    const std::vector<double> y{1.0, 2.0, 3.0};
    const std::vector<double> weights{1.0, 1.0, 1.0};
    EXPECT_FALSE(decode::fit_quantile_band(x, y, weights, 0.15));
}

}  // namespace
