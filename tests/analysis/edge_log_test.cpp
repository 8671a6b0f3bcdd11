// The edge log: the phase that edges give, the periods the receiver reads, and
// what is kept when the log forgets or the edges stop for an hour.
#include "analysis/edge_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace decode;

// Edges half_period apart from `from`, `count` of them.
std::vector<Ticks> even_edges(Ticks from, Ticks half_period, size_t count) {
    std::vector<Ticks> edges;
    for (size_t i = 0; i < count; ++i) {
        edges.push_back(from + i * half_period);
    }
    return edges;
}

EdgeLog log_of(const std::vector<Ticks>& edges) {
    EdgeLog log;
    log_edges(log, edges);
    return log;
}

// A steady tone reads as itself over any span, however short, wherever it falls.
TEST(EdgeLog, ASteadyToneReadsAsItselfOverAnySpan) {
    constexpr Ticks HALF = 300;
    const EdgeLog log = log_of(even_edges(1000, HALF, 5000));
    const double hz = PIT_CLOCK / (2.0 * HALF);
    size_t cursor = 0;
    for (const double span : {7.3, 150.0, 299.0, 640.5, 10000.0}) {
        for (double from = 2000.3; from < 500000; from += 3333.3) {
            EXPECT_NEAR(mean_frequency(log, from, from + span, cursor), hz, 1e-6 * hz) << from << " + " << span;
        }
    }
    EXPECT_EQ(period_at(log, 1000 + 10 * HALF + 5, cursor), 2 * HALF);
    EXPECT_EQ(period_at(log, 999, cursor), 0);  // no edge yet
    EXPECT_EQ(edge_after(log, 1000 + 3 * HALF), 4u);
}

// A step of frequency: a span on either side reads its own side; one across it
// reads between, and the cycles add up over the whole.
TEST(EdgeLog, AStepReadsOnEachSideAsItsOwnTone) {
    std::vector<Ticks> edges = even_edges(0, 400, 200);
    const Ticks step = edges.back();
    for (Ticks t = step + 250; t < step + 250 * 200; t += 250) {
        edges.push_back(t);
    }
    const EdgeLog log = log_of(edges);
    const double low = PIT_CLOCK / 800.0;
    const double high = PIT_CLOCK / 500.0;
    size_t cursor = 0;
    EXPECT_NEAR(mean_frequency(log, 10000, static_cast<double>(step) - 1200, cursor), low, 1e-6 * low);
    EXPECT_NEAR(mean_frequency(log, static_cast<double>(step) + 800, static_cast<double>(step) + 20000, cursor), high,
                1e-6 * high);
    const double across = mean_frequency(log, static_cast<double>(step) - 500, static_cast<double>(step) + 500, cursor);
    EXPECT_GT(across, low);
    EXPECT_LT(across, high);
    const double whole = (phase_at(log, static_cast<double>(step) + 25000, cursor) - phase_at(log, 0, cursor));
    EXPECT_NEAR(whole, (200 - 1) / 2.0 + 100 / 2.0, 1e-9);
    // Spans side by side read as each on its own.
    std::vector<float> spans(40);
    const double from = static_cast<double>(step) - 7000;
    mean_frequencies(log, from, 333.3, spans);
    for (size_t i = 0; i < spans.size(); ++i) {
        const double at = from + 333.3 * static_cast<double>(i);
        EXPECT_NEAR(spans[i], mean_frequency(log, at, at + 333.3, cursor), 1e-3) << i;
    }
}

// Forgetting the early edges changes nothing from the instant kept on, and
// frees the blocks before it.
TEST(EdgeLog, ForgettingKeepsWhatComesAfter) {
    std::vector<Ticks> edges;
    Ticks t = 5;
    constexpr size_t EDGES = 10240;
    for (size_t i = 0; i < EDGES; ++i) {
        t += 250 + (i * 37) % 120;  // half periods that wander
        edges.push_back(t);
    }
    const EdgeLog whole = log_of(edges);
    EdgeLog kept = whole;
    const Ticks from = edges[EDGES / 2 + 17];
    drop_edges_before(kept, from);
    EXPECT_LE(kept.blocks.size(), whole.blocks.size() / 2);
    size_t a = 0;
    size_t b = 0;
    for (double at = static_cast<double>(from); at < static_cast<double>(t); at += 777.7) {
        EXPECT_EQ(mean_frequency(kept, at, at + 100, a), mean_frequency(whole, at, at + 100, b)) << at;
        EXPECT_EQ(period_at(kept, static_cast<Ticks>(at), a), period_at(whole, static_cast<Ticks>(at), b)) << at;
    }
}

// An hour without an edge cannot be held in a block: what came before is
// forgotten, and what comes after reads as it should.
TEST(EdgeLog, AnHourWithoutEdgesStartsAfresh) {
    EdgeLog log = log_of(even_edges(100, 300, 100));
    const Ticks later = 100 + static_cast<Ticks>(std::numeric_limits<uint32_t>::max()) + 12345;
    log_edges(log, even_edges(later, 300, 100));
    EXPECT_EQ(log.end, 200u);
    EXPECT_EQ(log.first, 100u);
    size_t cursor = 0;
    EXPECT_NEAR(mean_frequency(log, static_cast<double>(later) + 1000, static_cast<double>(later) + 20000, cursor),
                PIT_CLOCK / 600.0, 1e-6);
    EXPECT_EQ(period_at(log, later + 3000, cursor), 600);
}

// Edges that spread over more ticks than a block's 16 bits (noise, a fade,
// silence with a stray edge among a carrier's) are kept exactly all the same.
TEST(EdgeLog, EdgesFarApartAreKeptExactly) {
    std::vector<Ticks> edges;
    Ticks t = 77;
    for (size_t i = 0; i < 2000; ++i) {
        t += i % 300 == 150 ? 90000 + i : 250 + (i * 53) % 200;
        edges.push_back(t);
    }
    const EdgeLog log = log_of(edges);
    for (uint64_t n = 0; n < edges.size(); ++n) {
        ASSERT_EQ(edge_time(log, n), edges[n]) << n;
    }
    std::vector<float> trace(500);
    frequency_trace(log, static_cast<double>(edges[10]), 997.0, trace);
    size_t cursor = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const auto at = static_cast<Ticks>(static_cast<double>(edges[10]) + 997.0 * static_cast<double>(i));
        const uint16_t period = period_at(log, at, cursor);
        EXPECT_FLOAT_EQ(trace[i], static_cast<float>(PIT_CLOCK) / period) << i;
    }
}

// The receiver's period is the two half periods before; a gap longer than
// the 16-bit stopwatch reads as its longest.
TEST(EdgeLog, PeriodsAreTheLastTwoHalfPeriods) {
    const EdgeLog log = log_of({100, 400, 650, 1000, 1000 + 70000, 1000 + 70300});
    EXPECT_EQ(period_after_edge(log, 0), 0);
    EXPECT_EQ(period_after_edge(log, 1), 0);
    EXPECT_EQ(period_after_edge(log, 2), 550);
    EXPECT_EQ(period_after_edge(log, 3), 600);
    EXPECT_EQ(period_after_edge(log, 4), std::numeric_limits<uint16_t>::max());
    EXPECT_EQ(period_after_edge(log, 5), std::numeric_limits<uint16_t>::max());
    std::vector<float> trace(4);
    frequency_trace(log, 700, 100, trace);
    EXPECT_FLOAT_EQ(trace[0], static_cast<float>(PIT_CLOCK) / 550);
    EXPECT_FLOAT_EQ(trace[3], static_cast<float>(PIT_CLOCK) / 600);
}

// Half periods that a group holds in bytes, and ones that force it wide or
// lie at the edge of what a byte holds: every edge reads back exactly, and
// the phase read with a cursor walking on is the phase read afresh.
struct PackingCase {
    const char* name;
    uint64_t seed;
    Ticks shortest;  // half periods drawn from [shortest, shortest + spread]
    Ticks spread;
    size_t edges;
};

class EdgePacking : public ::testing::TestWithParam<PackingCase> {};

std::vector<Ticks> drawn_edges(const PackingCase& c) {
    std::mt19937_64 random(c.seed);
    std::uniform_int_distribution<Ticks> half(c.shortest, c.shortest + c.spread);
    std::vector<Ticks> edges;
    Ticks t = 1000 + c.seed;
    for (size_t i = 0; i < c.edges; ++i) {
        t += half(random);
        edges.push_back(t);
    }
    return edges;
}

TEST_P(EdgePacking, EveryEdgeAndPhaseReadsBackExactly) {
    const std::vector<Ticks> edges = drawn_edges(GetParam());
    EdgeLog log;
    // In uneven pieces, as the reader hands them over, and read between pieces.
    for (size_t from = 0; from < edges.size(); from += 77) {
        const size_t to = std::min(edges.size(), from + 77);
        log_edges(log, std::span(edges).subspan(from, to - from));
        ASSERT_EQ(edge_time(log, to - 1), edges[to - 1]);
        ASSERT_EQ(edge_after(log, edges[to - 1] - 1), to - 1);
    }
    for (uint64_t n = 0; n < edges.size(); ++n) {
        ASSERT_EQ(edge_time(log, n), edges[n]) << n;
    }
    size_t walking = 0;
    const double step = static_cast<double>(GetParam().shortest) * 0.37;
    for (double t = static_cast<double>(edges.front()) - 500; t < static_cast<double>(edges.back()) + 500; t += step) {
        size_t fresh = 0;
        ASSERT_EQ(phase_at(log, t, walking), phase_at(log, t, fresh)) << t;
    }
}

const PackingCase PACKING_CASES[] = {
    {"FaxCarrier", 1, 255, 150, 5000},
    {"SpreadFillsAByte", 2, 300, 255, 3000},
    {"SpreadPastAByte", 3, 300, 300, 3000},
    {"ShortHalfPeriods", 4, 1, 20, 3000},
    {"LongHalfPeriods", 5, 1100, 60, 3000},
    {"Noise", 6, 20, 3000, 3000},
};
INSTANTIATE_TEST_SUITE_P(Drawn, EdgePacking, ::testing::ValuesIn(PACKING_CASES),
                         [](const ::testing::TestParamInfo<PackingCase>& param) { return std::string(param.param.name); });

// Starting afresh in the middle of a group, then forgetting: what is kept reads as it was logged.
TEST(EdgeLog, AFreshStartInsideAGroupKeepsEveryEdgeAfter) {
    std::vector<Ticks> edges = even_edges(100, 300, 45);
    const Ticks later = 100 + static_cast<Ticks>(std::numeric_limits<uint32_t>::max()) + 999;
    for (size_t i = 0; i < 5000; ++i) {
        edges.push_back(later + i * 280 + (i * 37) % 90);
    }
    const EdgeLog log = log_of(edges);
    ASSERT_EQ(log.first, 45u);
    for (uint64_t n = log.first; n < log.end; ++n) {
        ASSERT_EQ(edge_time(log, n), edges[n]) << n;
    }
    EdgeLog kept = log;
    drop_edges_before(kept, edges[3000]);
    size_t a = 0;
    size_t b = 0;
    for (double t = static_cast<double>(edges[3000]); t < static_cast<double>(edges.back()); t += 123.4) {
        ASSERT_EQ(phase_at(kept, t, a), phase_at(log, t, b)) << t;
    }
}

}  // namespace
