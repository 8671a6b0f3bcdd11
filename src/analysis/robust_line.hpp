#pragma once
// A straight line through weighted points that a few wild points cannot
// move: started from the weighted median of the slopes between points far
// apart, then least squares reweighted by Tukey's biweight of each residual,
// so that a point pulled by a fade or a crash ends with no weight at all.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace decode {

struct RobustLine {
    double intercept;
    double slope;
    double slope_spread;  // the slope's standard error, from the points that count and how they wander together
    double scale;         // the residuals' robust spread
    std::vector<double> weights;  // each point's in the end: its own times its biweight
    size_t inliers;       // points that kept some weight
    double correlation;   // of each residual that counts with the next, in the order of x: near 1 where they wander together
};

// The points come in the order of x. weights: how much each point says on its own (0: nothing). min_scale: the
// residual spread below which the points are taken as exact (a floor for the
// biweight, so that clean points are not thrown out for tiny differences).
// nullopt with fewer than two points of weight.
std::optional<RobustLine> fit_robust_line(std::span<const double> x, std::span<const double> y,
                                          std::span<const double> weights, double min_scale);

// Two parallel straight lines with a share `edge_share` of the points' weight
// under the lower and as much over the upper (regression quantiles of one
// slope): the edges of a band that the points fill, which a few points far
// beyond it on either side move little (fewer than the share beyond each edge).
// nullopt with fewer than two points of weight at different x.
struct QuantileBand {
    double slope;
    double low_intercept;
    double high_intercept;
};
std::optional<QuantileBand> fit_quantile_band(std::span<const double> x, std::span<const double> y,
                                              std::span<const double> weights, double edge_share);

}  // namespace decode
