#pragma once
// The black and white of a transmission, found in the periods it was received
// with, and the edges that put each at the middle of its gray level.
#include <cstdint>
#include <optional>

#include "decode/edge_log.hpp"
#include "platform/host/host.hpp"
#include "rx/gray_mapping.hpp"

namespace decode {

struct ToneEdges {
    double black_hz;
    double white_hz;
};

// The two peaks of the period histogram over [from, to), binned as the tuning
// display bins them; nullopt when the signal has no two such peaks.
std::optional<ToneEdges> find_tone_edges(const EdgeLog& log, Ticks from, Ticks to);

// The gray mapping whose black level is centred on black_hz and whose white level on white_hz.
GrayMapping mapping_for_tones(const ToneEdges& tones);

}  // namespace decode
