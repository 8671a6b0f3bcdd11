#pragma once
// A received chart as a picture: every pixel the mean frequency of the signal
// over the pixel's own span of its line, its phase fitted as straight over the
// span (pixel_frequencies), sampled at the width asked for, and
// shown in 256 grays linear in frequency from black to white, or in the
// receiver's 16 levels through the gray table.
#include <array>
#include <cstdint>
#include <vector>

#include "core/fax_standard.hpp"
#include "core/image_ring.hpp"
#include "analysis/edge_log.hpp"
#include "analysis/gray_edges.hpp"
#include "analysis/signal_analysis.hpp"

namespace decode {

constexpr int CHART_COLUMNS = RING_COLUMNS;  // the receiver's line

// The widths a chart may be written at.
constexpr int CHART_WIDTH_MIN = 320;
constexpr int CHART_WIDTH_MAX = 4096;

// The width whose pixels are square at the index of cooperation the start
// tone gives (pi x the index pixels a line), 576 when no start tone came.
int true_aspect_width(StretchKind start_tone);

struct ChartTiming {
    double first_line_start;  // ticks
    double line_ticks;
    int lines;
    // Lines of the same picture before and after these, where they are a band of a longer
    // chart: its pixels are read from the picture's crossings alone, and a band's from its neighbours'.
    int lines_before = 0;
    int lines_after = 0;
};

// How many grays a chart is shown in.
constexpr int FULL_GRAYS = 256;
constexpr int RECEIVER_GRAYS = 16;

// lines x width 8-bit grays, 0 black .. 255 white. With RECEIVER_GRAYS, each
// pixel takes the level the receiver's gray mapping gives it, shown as the
// gray table shows that level.
std::vector<uint8_t> chart_grays(const EdgeLog& log, const ChartTiming& timing, int width, const ToneEdges& tones,
                                 int grays, const std::array<uint8_t, GRAY_LEVELS>& gray_table);

}  // namespace decode
