#pragma once
// The black and white of a transmission, found in the frequency of the signal
// as it was received, and the edges that put each at the middle of its gray level.
#include <cstdint>
#include <optional>

#include "analysis/chart_finder.hpp"
#include "analysis/edge_log.hpp"
#include "platform/host/host.hpp"
#include "rx/gray_mapping.hpp"

namespace decode {

struct ToneEdges {
    double black_hz;
    double white_hz;
};

// The lowest and the highest peak of the histogram of the mean frequency over
// short windows of [from, to); nullopt when the signal has no two such peaks.
std::optional<ToneEdges> find_tone_edges(const EdgeLog& log, Ticks from, Ticks to);

// A chart's black and white: from its phasing, where only they are sent, when
// enough of it came; else from the phasing and the picture together.
std::optional<ToneEdges> chart_tone_edges(const EdgeLog& log, const ChartFound& chart);

// The gray mapping whose black level is centred on black_hz and whose white level on white_hz.
GrayMapping mapping_for_tones(const ToneEdges& tones);

}  // namespace decode
