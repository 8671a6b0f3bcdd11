#include "analysis/robust_line.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace decode {

namespace {

// Tukey's biweight gives no weight beyond this many robust spreads.
constexpr double BIWEIGHT_SPREADS = 4.685;
// The median absolute deviation of a normal spread, in its standard deviations.
constexpr double MAD_OF_NORMAL = 0.6745;
constexpr int REWEIGHT_PASSES = 8;
// Slopes are taken between points at least this share of the x range apart, so that each says much.
constexpr double SLOPE_PAIR_SHARE = 0.25;
constexpr size_t PAIRS_MAX = 4096;
constexpr double CORRELATION_MAX = 0.9;

struct Weighted {
    double value;
    double weight;
};

double weighted_median(std::vector<Weighted> v) {
    std::sort(v.begin(), v.end(), [](const Weighted& a, const Weighted& b) { return a.value < b.value; });
    double total = 0.0;
    for (const Weighted& w : v) {
        total += w.weight;
    }
    double sum = 0.0;
    for (const Weighted& w : v) {
        sum += w.weight;
        if (sum >= total / 2) {
            return w.value;
        }
    }
    return v.back().value;
}

// The weighted median of the slopes between pairs of points well apart.
double median_slope(std::span<const double> x, std::span<const double> y, std::span<const double> w) {
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    const double apart = SLOPE_PAIR_SHARE * (*high - *low);
    std::vector<Weighted> slopes;
    const size_t n = x.size();
    const size_t stride = std::max<size_t>(1, n * n / 2 / PAIRS_MAX);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (k++ % stride != 0 || w[i] <= 0 || w[j] <= 0 || std::fabs(x[j] - x[i]) < apart || x[j] == x[i]) {
                continue;
            }
            slopes.push_back({(y[j] - y[i]) / (x[j] - x[i]), w[i] * w[j] * std::fabs(x[j] - x[i])});
        }
    }
    return slopes.empty() ? 0.0 : weighted_median(std::move(slopes));
}

struct Fit {
    double intercept;
    double slope;
    double slope_spread;
};

Fit weighted_least_squares(std::span<const double> x, std::span<const double> y, std::span<const double> w) {
    double sw = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sw += w[i];
        sx += w[i] * x[i];
        sy += w[i] * y[i];
    }
    const double mx = sx / sw;
    const double my = sy / sw;
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxx += w[i] * (x[i] - mx) * (x[i] - mx);
        sxy += w[i] * (x[i] - mx) * (y[i] - my);
    }
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    double squares = 0;
    size_t counted = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - my - slope * (x[i] - mx);
        squares += w[i] * r * r;
        counted += w[i] > 0 ? 1 : 0;
    }
    // Weights as reliabilities: the residual variance of a point of weight 1, over the weighted spread of x.
    const double spread = counted > 2 && sxx > 0 ? std::sqrt(squares / static_cast<double>(counted - 2) / sxx) : 0.0;
    return {my - slope * mx, slope, spread};
}

double weighted_mad(std::span<const double> residuals, std::span<const double> w) {
    std::vector<Weighted> v;
    for (size_t i = 0; i < residuals.size(); ++i) {
        if (w[i] > 0) {
            v.push_back({std::fabs(residuals[i]), w[i]});
        }
    }
    return v.empty() ? 0.0 : weighted_median(std::move(v)) / MAD_OF_NORMAL;
}

// Residuals that wander together (a clock that drifts to and fro) say less
// than as many independent ones: the spread grows by the square root of
// (1 + r) / (1 - r), r the correlation of each residual with the next (in the
// order of x, which the points come in).
double residual_correlation(std::span<const double> x, std::span<const double> y, std::span<const double> w, const Fit& fit) {
    double together = 0.0;
    double squares = 0.0;
    double before = 0.0;
    bool has_before = false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (w[i] <= 0) {
            continue;
        }
        const double r = y[i] - fit.intercept - fit.slope * x[i];
        squares += r * r;
        together += has_before ? r * before : 0.0;
        before = r;
        has_before = true;
    }
    return squares > 0 ? together / squares : 0.0;
}

double correlated_share(double correlation) {
    const double r = std::clamp(correlation, 0.0, CORRELATION_MAX);
    return std::sqrt((1 + r) / (1 - r));
}

}  // namespace

std::optional<RobustLine> fit_robust_line(std::span<const double> x, std::span<const double> y,
                                          std::span<const double> weights, double min_scale) {
    if (std::count_if(weights.begin(), weights.end(), [](double w) { return w > 0; }) < 2) {
        return std::nullopt;
    }
    const size_t n = x.size();
    double slope = median_slope(x, y, weights);
    std::vector<Weighted> offsets;
    for (size_t i = 0; i < n; ++i) {
        if (weights[i] > 0) {
            offsets.push_back({y[i] - slope * x[i], weights[i]});
        }
    }
    double intercept = weighted_median(std::move(offsets));
    std::vector<double> residuals(n);
    std::vector<double> w(weights.begin(), weights.end());
    Fit fit{intercept, slope, 0.0};
    double scale = 0.0;
    for (int pass = 0; pass < REWEIGHT_PASSES; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            residuals[i] = y[i] - fit.intercept - fit.slope * x[i];
        }
        // The spread from the points' own weights, not the biweights of the pass before, so that it cannot shrink on itself.
        scale = std::max(min_scale, weighted_mad(residuals, weights));
        for (size_t i = 0; i < n; ++i) {
            const double u = residuals[i] / (BIWEIGHT_SPREADS * scale);
            w[i] = std::fabs(u) < 1 ? weights[i] * (1 - u * u) * (1 - u * u) : 0.0;
        }
        if (std::count_if(w.begin(), w.end(), [](double v) { return v > 0; }) < 2) {
            return std::nullopt;
        }
        fit = weighted_least_squares(x, y, w);
    }
    const auto inliers = static_cast<size_t>(std::count_if(w.begin(), w.end(), [](double v) { return v > 0; }));
    const double correlation = residual_correlation(x, y, w, fit);
    const double spread = fit.slope_spread * correlated_share(correlation);
    return RobustLine{fit.intercept, fit.slope, spread, scale, std::move(w), inliers, correlation};
}

std::optional<QuantileBand> fit_quantile_band(std::span<const double> x, std::span<const double> y,
                                              std::span<const double> weights, double edge_share) {
    // The check losses of both edges are least at a slope through two of the points.
    const size_t n = x.size();
    const size_t stride = std::max<size_t>(1, n * n / 2 / PAIRS_MAX);
    std::vector<Weighted> residuals;
    std::optional<QuantileBand> best;
    double best_loss = 0.0;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (k++ % stride != 0 || weights[i] <= 0 || weights[j] <= 0 || x[j] == x[i]) {
                continue;
            }
            const double slope = (y[j] - y[i]) / (x[j] - x[i]);
            residuals.clear();
            double total = 0.0;
            for (size_t m = 0; m < n; ++m) {
                if (weights[m] > 0) {
                    residuals.push_back({y[m] - slope * x[m], weights[m]});
                    total += weights[m];
                }
            }
            std::sort(residuals.begin(), residuals.end(), [](const Weighted& a, const Weighted& b) { return a.value < b.value; });
            const auto quantile = [&](double share) {
                double sum = 0.0;
                for (const Weighted& r : residuals) {
                    sum += r.weight;
                    if (sum >= share * total) {
                        return r.value;
                    }
                }
                return residuals.back().value;
            };
            const double low = quantile(edge_share);
            const double high = quantile(1 - edge_share);
            double loss = 0.0;
            for (const Weighted& r : residuals) {
                loss += r.weight * (r.value >= low ? edge_share * (r.value - low) : (1 - edge_share) * (low - r.value));
                loss += r.weight * (r.value >= high ? (1 - edge_share) * (r.value - high) : edge_share * (high - r.value));
            }
            if (!best || loss < best_loss) {
                best = QuantileBand{slope, low, high};
                best_loss = loss;
            }
        }
    }
    return best;
}

}  // namespace decode
