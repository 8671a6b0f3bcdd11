#pragma once
// A transmission decoded in the test's own process, as `zelkora decode` does
// it (the decoder's detector, the chart search, the timing, black and white,
// the pixels), without files; and the true timing of what was sent, in the
// decoder's ticks, to hold its line start and line length against.
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/chart_finder.hpp"
#include "analysis/chart_timing.hpp"
#include "analysis/edge_log.hpp"
#include "analysis/gray_edges.hpp"
#include "platform/signal/demo_transmitter.hpp"

struct InProcessDecode {
    decode::EdgeLog log;
    std::optional<decode::ChartFound> chart;  // the first chart found
    decode::ChartLines lines{};
    std::optional<decode::ToneEdges> tones;
    demo::Picture picture;  // 256 grays; empty when no chart was found
};

// given_lpm: as --lpm; nullopt: the speed found.
InProcessDecode decode_in_process(std::span<const float> samples, uint32_t sample_rate_hz, int width,
                                  std::optional<uint16_t> given_lpm = std::nullopt);
InProcessDecode decode_in_process(const demo::Transmission& transmission, int width,
                                  std::optional<uint16_t> given_lpm = std::nullopt);

struct TrueTiming {
    double first_line_start;  // ticks: where picture line 0 starts, as the detector hears it
    double line_ticks;
};
TrueTiming true_timing(const demo::DemoTransmitter& transmitter);

// How far the decoder's timing stands off the true one, at `width` pixels a line.
struct TimingError {
    int line_offset = 0;        // picture line that the first decoded line shows
    double start_pixels = 0;    // its start against that line's, in pixels (late is positive)
    double drift_pixels = 0;    // the line length's error over all the lines decoded
    double line_ppm = 0;
};
TimingError timing_error(const decode::ChartTiming& decoded, const TrueTiming& truth, int width);
