/*
 * Turns a signal period into a gray level by comparing frequencies, with the step worked out once
 * per pair of edges. Edges at 1500 Hz and 2300 Hz give a step of 800 / 15 = 53, so 1900 Hz lies
 * 400 / 53 = 7 steps up and is level 8.
 */
#include "rx/gray_mapping.hpp"

#include "core/state.hpp"

namespace {
constexpr uint16_t LEVEL_STEPS = 15;
constexpr uint16_t DARKEST = 15;
}  // namespace

GrayMapping make_gray_mapping(uint16_t black_edge_ticks, uint16_t white_edge_ticks) {
    GrayMapping m{};
    m.black_edge = black_edge_ticks;
    m.white_edge = white_edge_ticks;
    m.black_freq = static_cast<uint16_t>(PIT_CLOCK / (black_edge_ticks == 0 ? 1u : black_edge_ticks));
    const auto white_freq = static_cast<uint16_t>(PIT_CLOCK / (white_edge_ticks == 0 ? 1u : white_edge_ticks));
    m.gray_step = static_cast<uint16_t>(static_cast<uint16_t>(white_freq - m.black_freq) / LEVEL_STEPS);
    if (m.gray_step == 0) {
        m.gray_step = 1;
    }
    return m;
}

uint8_t gray_of_period(const GrayMapping& m, uint16_t period_ticks) {
    uint16_t p = period_ticks;
    if (p > m.black_edge) {
        p = m.black_edge;
    } else if (p < m.white_edge) {
        p = m.white_edge;
    }
    const auto f = static_cast<uint16_t>(PIT_CLOCK / (p == 0 ? 1u : p));
    const auto q = static_cast<uint16_t>(static_cast<uint16_t>(f - m.black_freq) / m.gray_step);
    // Truncating the step can push q past 15: a span of 44 has step 2 and reaches 22, which counts
    // as white.
    return q > DARKEST ? 0 : static_cast<uint8_t>(DARKEST - q);
}
