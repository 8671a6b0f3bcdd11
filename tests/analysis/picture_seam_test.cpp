// The line length that stands a chart's lines straight, from the picture
// alone, on charts with no frame and no margin to show it: where each line's
// end meets the next line's start, and whatever else runs straight down the
// page, gathers in one column only at the true length. Folded from an
// arbitrary place in the line, with the length measured otherwise a lean
// off, the true one is found; given the true one, it is left alone. A page of
// thin curves alone (isobars) or of long curving edges (a coastline) can lean
// a fold straighter than its edges stand it: such pages are not held here.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/in_process_decode.hpp"
#include "analysis/picture_seam.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/case_names.hpp"
#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"

namespace {

using namespace decode;

constexpr uint32_t RATE_HZ = 8000;
constexpr ChartSize SENT_SIZE = {640, 120};
constexpr double SNR_DB = 30;
constexpr double REACH_PPM = 400;
// Where in the line the fold starts, as a share of it: nowhere near the seam.
constexpr double FOLD_FROM_SHARE = 0.37;
// About a pixel off the true length over the lines at 640 wide: a fold
// gathers an edge in the spans it falls across, as much as in the one it stands in.
constexpr double FOUND_PIXELS_MAX = 1.5;

struct SeamCase {
    std::string name;
    ChartFamily family;
    uint64_t first_seed;  // the first seed on from here whose page has neither frame nor margin
    uint16_t lpm;
    double clock_ppm;
    double lean_ppm;  // how far off the length measured otherwise is
};

void PrintTo(const SeamCase& c, std::ostream* out) { *out << c.name; }

uint64_t bare_page_seed(const SeamCase& c) {
    uint64_t seed = c.first_seed;
    for (;; ++seed) {
        const SeededLayout layout = seeded_layout(seed, SENT_SIZE, c.family);
        if (layout.margin_px == 0 && layout.frame_px == 0) {
            return seed;
        }
    }
}

struct Heard {
    EdgeLog log;
    TrueTiming truth{};
};

Heard heard(const SeamCase& c) {
    demo::Transmission t;
    t.picture = seeded_chart(bare_page_seed(c), SENT_SIZE, c.family);
    t.lpm = c.lpm;
    t.clock_ppm = c.clock_ppm;
    t.sample_rate_hz = RATE_HZ;
    t.snr_db = SNR_DB;
    t.noise_seed = c.first_seed;
    t.start_tone_seconds = 0;
    t.phasing_seconds = 0;
    t.stop_tone_seconds = 0;
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> audio = render_recording(transmitter);
    DetectorState detector = make_detector(RATE_HZ, 0, Detector::decoder);
    std::vector<Ticks> edges;
    find_edges(detector, audio, edges);
    Heard h;
    log_edges(h.log, edges);
    h.truth = true_timing(transmitter);
    return h;
}

class StraighterLine : public ::testing::TestWithParam<SeamCase> {};

TEST_P(StraighterLine, IsTheTrueOneFromALeaningOne) {
    const SeamCase& c = GetParam();
    const Heard h = heard(c);
    const double nominal = 60.0 * PIT_CLOCK / c.lpm;
    const double first = h.truth.first_line_start + FOLD_FROM_SHARE * h.truth.line_ticks;
    const int lines = SENT_SIZE.lines - 2;
    const std::optional<double> found =
        straighter_line(h.log, first, lines, nominal, REACH_PPM, h.truth.line_ticks * (1 + c.lean_ppm * 1e-6));
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR((*found / h.truth.line_ticks - 1) * lines * SENT_SIZE.width, 0.0, FOUND_PIXELS_MAX);
}

TEST_P(StraighterLine, LeavesTheTrueOneAlone) {
    const SeamCase& c = GetParam();
    const Heard h = heard(c);
    const double nominal = 60.0 * PIT_CLOCK / c.lpm;
    const double first = h.truth.first_line_start + FOLD_FROM_SHARE * h.truth.line_ticks;
    EXPECT_FALSE(straighter_line(h.log, first, SENT_SIZE.lines - 2, nominal, REACH_PPM, h.truth.line_ticks).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    BarePages, StraighterLine,
    ::testing::Values(SeamCase{"text_120_lpm", ChartFamily::text, 1, 120, -110, 140},
                      SeamCase{"satellite_60_lpm", ChartFamily::satellite, 1, 60, 95, -90},
                      SeamCase{"alternating_rows_120_lpm", ChartFamily::alternating_rows, 1, 120, 130, -120},
                      SeamCase{"hatching_60_lpm", ChartFamily::hatching, 1, 60, 140, -140},
                      SeamCase{"gradient_120_lpm", ChartFamily::gradient, 1, 120, -150, 100},
                      SeamCase{"weather_symbols_60_lpm", ChartFamily::weather_symbols, 1, 60, 20, -200},
                      SeamCase{"mixed_90_lpm", ChartFamily::mixed, 1, 90, -80, 120}),
    NamedByPrintTo());

}  // namespace
