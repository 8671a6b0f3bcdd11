#include "support/chart_compare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "support/png_read.hpp"

namespace {

constexpr int LEVELS = 16;
constexpr int STEP_GRAY = 255 / (LEVELS - 1);
constexpr double PEAK_16 = LEVELS - 1;
constexpr double PEAK_256 = 255;
// A band tells its column when its grays change along the line by this much
// (mean square, in grays) at least, and no other shift fits within this ratio.
constexpr double LEAST_DETAIL = 4.0;
constexpr double AMBIGUOUS_RATIO = 1.5;
// Nor where its contrast is under half or over twice the sent chart's.
constexpr double LEAST_GAIN = 0.5;
// The pixels compared in all, over every shift, before a search thins out its lines; the best
// shifts of a thinned search are looked at again closely.
constexpr long SEARCH_PIXELS = 30000000;
constexpr size_t CLOSE_LOOKS = 5;
// A shift farther from none must fit better than this share of the error of a nearer one to be
// taken: on a chart that cannot tell (a blank page, rows that repeat), noise alone would pick one.
constexpr double NEAR_AS_WELL = 1.02;

uint8_t nearest_step(uint8_t gray) { return static_cast<uint8_t>((gray + STEP_GRAY / 2) / STEP_GRAY); }

// The receiver's default gray table: level i at brightness 4 (15 - i) of 63, level 0 full white.
uint8_t table_8bit(int level) {
    const int brightness = level == 0 ? 63 : 4 * (LEVELS - 1 - level);
    return static_cast<uint8_t>((brightness << 2) | (brightness >> 4));
}

uint8_t from_gray_table(uint8_t gray) {
    int best = 0;
    for (int level = 1; level < LEVELS; ++level) {
        if (std::abs(table_8bit(level) - gray) < std::abs(table_8bit(best) - gray)) {
            best = level;
        }
    }
    return static_cast<uint8_t>((LEVELS - 1 - best) * STEP_GRAY);
}

double psnr_db(double peak, double squared_error, long count) {
    if (count == 0) {
        return 0;
    }
    if (squared_error == 0) {
        return PERFECT_PSNR_DB;
    }
    return std::min(PERFECT_PSNR_DB, 10 * std::log10(peak * peak * static_cast<double>(count) / squared_error));
}

// The decoded pixels [first, end) of the stream that fall on the sent chart at a stream shift.
struct Overlap {
    long first;
    long end;
};

Overlap overlap(long first, long end, long sent_pixels, long shift) {
    return {std::max(first, shift), std::min(end, sent_pixels + shift)};
}

double squared_error(const demo::Picture& decoded, const demo::Picture& sent, Overlap o, long shift) {
    double sum = 0;
    for (long i = o.first; i < o.end; ++i) {
        const double d = decoded.grays[static_cast<size_t>(i)] - sent.grays[static_cast<size_t>(i - shift)];
        sum += d * d;
    }
    return sum;
}

// The mean squared error over every stride-th decoded line of the overlap.
double sampled_error(const demo::Picture& decoded, const demo::Picture& sent, Overlap o, long shift, int stride) {
    const long width = decoded.width;
    double sum = 0;
    long count = 0;
    for (long line = o.first / width; line * width < o.end; line += stride) {
        const Overlap part{std::max(o.first, line * width), std::min(o.end, (line + 1) * width)};
        sum += squared_error(decoded, sent, part, shift);
        count += std::max(0L, part.end - part.first);
    }
    return count > 0 ? sum / static_cast<double>(count) : std::numeric_limits<double>::max();
}

long pixels_of(const demo::Picture& picture) { return static_cast<long>(picture.grays.size()); }

// The fraction f in [0, 1] that best explains the band as a + b ((1 - f) p + f q),
// p the sent chart at an integer shift and q at one more: the gain b and the
// offset a leave the decoder's own black and white out of where the band stands.
struct FractionFit {
    double fraction;
    double squared_error;
    double detail;  // sum of (q - p)^2
    double gain;
};

// Sums over the band of the products of the decoded gray d, p and g = q - p.
struct BandSums {
    double n = 0, p = 0, g = 0, pp = 0, pg = 0, gg = 0, d = 0, dp = 0, dg = 0, dd = 0;
};

double determinant(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

FractionFit fit_fraction(const demo::Picture& decoded, const demo::Picture& sent, Overlap o, long shift) {
    BandSums s;
    for (long i = o.first; i < o.end; ++i) {
        const double p = sent.grays[static_cast<size_t>(i - shift)];
        const double g = sent.grays[static_cast<size_t>(i - shift - 1)] - p;
        const double d = decoded.grays[static_cast<size_t>(i)];
        s.n += 1;
        s.p += p;
        s.g += g;
        s.pp += p * p;
        s.pg += p * g;
        s.gg += g * g;
        s.d += d;
        s.dp += d * p;
        s.dg += d * g;
        s.dd += d * d;
    }
    // The least squares of d against 1, p and g (Cramer's rule); f is g's weight over p's.
    const double det = determinant(s.n, s.p, s.g, s.p, s.pp, s.pg, s.g, s.pg, s.gg);
    double f = 0;
    if (std::abs(det) > 0) {
        const double gain = determinant(s.n, s.d, s.g, s.p, s.dp, s.pg, s.g, s.dg, s.gg) / det;
        const double weight = determinant(s.n, s.p, s.d, s.p, s.pp, s.dp, s.g, s.pg, s.dg) / det;
        f = gain > 0 ? std::clamp(weight / gain, 0.0, 1.0) : 0.0;
    }
    // With f settled, d against 1 and x = p + f g.
    const double x = s.p + f * s.g;
    const double xx = s.pp + 2 * f * s.pg + f * f * s.gg;
    const double dx = s.dp + f * s.dg;
    const double spread = s.n * xx - x * x;
    const double gain = spread > 0 ? (s.n * dx - x * s.d) / spread : 0.0;
    const double offset = s.n > 0 ? (s.d - gain * x) / s.n : 0.0;
    return {f, s.dd - offset * s.d - gain * dx, s.gg, gain};
}

// What is left of the band against the sent chart at a whole shift, after the best gain and offset.
double affine_error(const demo::Picture& decoded, const demo::Picture& sent, Overlap o, long shift) {
    double n = 0, p = 0, pp = 0, d = 0, dp = 0, dd = 0;
    for (long i = o.first; i < o.end; ++i) {
        const double x = sent.grays[static_cast<size_t>(i - shift)];
        const double y = decoded.grays[static_cast<size_t>(i)];
        n += 1;
        p += x;
        pp += x * x;
        d += y;
        dp += x * y;
        dd += y * y;
    }
    const double spread = n * pp - p * p;
    const double gain = spread > 0 ? (n * dp - p * d) / spread : 0.0;
    const double offset = n > 0 ? (d - gain * p) / n : 0.0;
    return dd - offset * d - gain * dp;
}

}  // namespace

demo::Picture read_chart_png(const std::string& path, PngGrays grays) {
    demo::Picture picture;
    picture.grays = read_gray_png(path, picture.width, picture.lines);
    if (grays == PngGrays::gray_table) {
        std::array<uint8_t, 256> linear{};
        for (int g = 0; g < 256; ++g) {
            linear[static_cast<size_t>(g)] = from_gray_table(static_cast<uint8_t>(g));
        }
        for (uint8_t& g : picture.grays) {
            g = linear[g];
        }
    }
    return picture;
}

demo::Picture as_16_steps(const demo::Picture& picture) {
    demo::Picture steps = picture;
    for (uint8_t& g : steps.grays) {
        g = static_cast<uint8_t>(nearest_step(g) * STEP_GRAY);
    }
    return steps;
}

namespace {

// The shift within the bounds with the least mean squared error, or the nearest to none that fits
// about as well; not compared when none overlaps.
ChartScore best_alignment(const demo::Picture& decoded, const demo::Picture& sent, int max_column_shift, int max_row_shift) {
    struct Candidate {
        double error;
        ChartScore score;
    };
    // A wide search looks at every stride-th line first, then at every line of the few best.
    const long shifts = (2L * max_column_shift + 1) * (2L * max_row_shift + 1);
    const auto stride = static_cast<int>(std::max(1L, shifts * pixels_of(decoded) / SEARCH_PIXELS + 1));
    // Every shift is judged on the same decoded pixels, those that fall on the sent chart at all of them
    // (where there are such): else a shift would gain by leaving out a noisy line at an end.
    const long farthest = static_cast<long>(max_row_shift) * sent.width + max_column_shift;
    const Overlap common{farthest, std::min(pixels_of(decoded), pixels_of(sent) - farthest)};
    const auto judged = [&](const Overlap& own) { return common.end > common.first ? common : own; };
    std::vector<Candidate> candidates;
    for (int rows = -max_row_shift; rows <= max_row_shift; ++rows) {
        for (int columns = -max_column_shift; columns <= max_column_shift; ++columns) {
            const long shift = static_cast<long>(rows) * sent.width + columns;
            const Overlap o = overlap(0, pixels_of(decoded), pixels_of(sent), shift);
            if (o.end > o.first) {
                candidates.push_back(
                    {sampled_error(decoded, sent, judged(o), shift, stride), {true, columns, rows, shift, 0, 0, o.end - o.first}});
            }
        }
    }
    const auto by_error = [](const Candidate& a, const Candidate& b) { return a.error < b.error; };
    if (stride > 1) {
        const auto kept = std::min(candidates.size(), CLOSE_LOOKS);
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(), by_error);
        candidates.resize(kept);
        for (Candidate& c : candidates) {
            c.error = sampled_error(decoded, sent, judged(overlap(0, pixels_of(decoded), pixels_of(sent), c.score.stream_shift)),
                                    c.score.stream_shift, 1);
        }
    }
    if (candidates.empty()) {
        return {};
    }
    const double least = std::min_element(candidates.begin(), candidates.end(), by_error)->error;
    const Candidate* nearest = nullptr;
    for (const Candidate& c : candidates) {
        const auto nearer = [&] {
            const long here = std::abs(c.score.stream_shift);
            const long there = std::abs(nearest->score.stream_shift);
            return here < there || (here == there && c.error < nearest->error);
        };
        if (c.error <= least * NEAR_AS_WELL && (nearest == nullptr || nearer())) {
            nearest = &c;
        }
    }
    return nearest->score;
}

}  // namespace

ChartScore score_chart(const demo::Picture& decoded, const demo::Picture& sent, int max_column_shift, int max_row_shift) {
    if (decoded.width != sent.width || decoded.grays.empty() || sent.grays.empty()) {
        return {};
    }
    ChartScore best = best_alignment(decoded, sent, max_column_shift, max_row_shift);
    if (!best.compared) {
        return best;
    }
    const Overlap o = overlap(0, pixels_of(decoded), pixels_of(sent), best.stream_shift);
    best.psnr256_db = psnr_db(PEAK_256, squared_error(decoded, sent, o, best.stream_shift), best.pixels);
    double steps_error = 0;
    for (long i = o.first; i < o.end; ++i) {
        const double d = nearest_step(decoded.grays[static_cast<size_t>(i)]) -
                         nearest_step(sent.grays[static_cast<size_t>(i - best.stream_shift)]);
        steps_error += d * d;
    }
    best.psnr16_db = psnr_db(PEAK_16, steps_error, best.pixels);
    return best;
}

namespace {

// The column of one band of decoded lines, first_line on.
BandStart band_start(const demo::Picture& decoded, const demo::Picture& sent, const ChartScore& alignment, int first_line,
                     int lines, int max_column_shift) {
    BandStart band{first_line, lines, 0, false};
    const long width = decoded.width;
    // The same pixels for every shift tried, one more either way for the fraction.
    const long reach = max_column_shift + 1;
    const Overlap o{std::max(first_line * width, alignment.stream_shift + reach),
                    std::min((first_line + lines) * width, pixels_of(sent) + alignment.stream_shift - reach)};
    if (o.end - o.first < width / 2) {
        return band;
    }
    std::vector<double> errors;
    for (long k = -max_column_shift; k <= max_column_shift; ++k) {
        errors.push_back(affine_error(decoded, sent, o, alignment.stream_shift + k));
    }
    const auto best = static_cast<long>(std::min_element(errors.begin(), errors.end()) - errors.begin());
    double rival = std::numeric_limits<double>::max();
    for (long k = 0; k < static_cast<long>(errors.size()); ++k) {
        if (std::abs(k - best) >= 2) {
            rival = std::min(rival, errors[static_cast<size_t>(k)]);
        }
    }
    const long whole = best - max_column_shift;
    const FractionFit after = fit_fraction(decoded, sent, o, alignment.stream_shift + whole);
    const FractionFit before = fit_fraction(decoded, sent, o, alignment.stream_shift + whole - 1);
    const FractionFit& fit = after.squared_error <= before.squared_error ? after : before;
    const double pixels = static_cast<double>(o.end - o.first);
    band.column = alignment.column_shift + static_cast<double>(whole) + (&fit == &after ? fit.fraction : fit.fraction - 1.0);
    band.found = after.detail / pixels >= LEAST_DETAIL && fit.gain > LEAST_GAIN && fit.gain < 1 / LEAST_GAIN &&
                 rival > AMBIGUOUS_RATIO * errors[static_cast<size_t>(best)] + LEAST_DETAIL * pixels;
    return band;
}

}  // namespace

std::vector<BandStart> band_starts(const demo::Picture& decoded, const demo::Picture& sent, const ChartScore& alignment,
                                   int band_lines, int max_column_shift) {
    std::vector<BandStart> bands;
    if (!alignment.compared || band_lines < 1) {
        return bands;
    }
    for (int first_line = 0; first_line < decoded.lines; first_line += band_lines) {
        bands.push_back(band_start(decoded, sent, alignment, first_line, std::min(band_lines, decoded.lines - first_line),
                                   max_column_shift));
    }
    return bands;
}

Slant slant_of(std::span<const BandStart> bands) {
    Slant slant;
    if (bands.empty()) {
        return slant;
    }
    const int first_line = bands.front().first_line;
    const int last_line = bands.back().first_line + bands.back().lines - 1;
    double sum_y = 0;
    double sum_c = 0;
    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    double first_middle = std::numeric_limits<double>::max();
    double last_middle = std::numeric_limits<double>::lowest();
    for (const BandStart& band : bands) {
        if (band.found) {
            const double middle = band.first_line + (band.lines - 1) / 2.0;
            first_middle = std::min(first_middle, middle);
            last_middle = std::max(last_middle, middle);
            sum_y += middle;
            sum_c += band.column;
            lowest = std::min(lowest, band.column);
            highest = std::max(highest, band.column);
            ++slant.bands;
        }
    }
    if (slant.bands == 0) {
        return slant;
    }
    slant.lines_spanned = static_cast<int>(std::lround(last_middle - first_middle));
    const double mean_y = sum_y / slant.bands;
    const double mean_c = sum_c / slant.bands;
    double yy = 0;
    double yc = 0;
    for (const BandStart& band : bands) {
        if (band.found) {
            const double y = band.first_line + (band.lines - 1) / 2.0 - mean_y;
            yy += y * y;
            yc += y * (band.column - mean_c);
        }
    }
    slant.pixels = yy > 0 ? yc / yy * (last_line - first_line) : 0.0;
    slant.spread = highest - lowest;
    return slant;
}
