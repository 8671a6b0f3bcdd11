#include "analysis/in_process_decode.hpp"

#include <cmath>
#include <vector>

#include "analysis/chart_image.hpp"
#include "analysis/chart_search.hpp"
#include "core/state.hpp"
#include "platform/signal/zero_crossing.hpp"
#include "support/transmission_wav.hpp"

namespace {

constexpr size_t BLOCK_SAMPLES = 8192;
// The decoder's band-pass is linear in phase: it hears each sample half its length late, as long at every rate.
constexpr double DETECTOR_HALF_SPAN_SECONDS = 12.0 / 11025.0;

}  // namespace

InProcessDecode decode_in_process(std::span<const float> samples, uint32_t sample_rate_hz, int width,
                                  std::optional<uint16_t> given_lpm) {
    InProcessDecode out;
    DetectorState detector = make_detector(sample_rate_hz, 0, Detector::decoder);
    decode::ChartSearch search = decode::make_chart_search(given_lpm, 0);
    std::vector<Ticks> edges;
    for (size_t first = 0; first < samples.size() && !out.chart; first += BLOCK_SAMPLES) {
        const size_t count = std::min(BLOCK_SAMPLES, samples.size() - first);
        edges.clear();
        find_edges(detector, samples.subspan(first, count), edges);
        decode::log_edges(out.log, edges);
        out.chart = decode::next_chart(search, out.log, tick_of_sample(first + count, sample_rate_hz));
    }
    const size_t end = samples.size();
    if (!out.chart) {
        out.chart = decode::last_chart(search, out.log, tick_of_sample(end, sample_rate_hz),
                                       decode::ChartEnd::end_of_input);
    }
    if (!out.chart) {
        return out;
    }
    out.lines = decode::time_chart(out.log, *out.chart, std::nullopt);
    out.tones = decode::chart_tone_edges(out.log, *out.chart);
    if (out.tones && out.lines.timing.lines > 0) {
        std::array<uint8_t, GRAY_LEVELS> table{};
        out.picture = {width, out.lines.timing.lines,
                       decode::chart_grays(out.log, out.lines.timing, width, *out.tones, decode::FULL_GRAYS, table)};
    }
    return out;
}

InProcessDecode decode_in_process(const demo::Transmission& transmission, int width, std::optional<uint16_t> given_lpm) {
    demo::DemoTransmitter transmitter(transmission);
    const std::vector<float> samples = render_recording(transmitter);
    return decode_in_process(samples, transmitter.sample_rate_hz(), width, given_lpm);
}

TrueTiming true_timing(const demo::DemoTransmitter& transmitter) {
    const double rate = transmitter.sample_rate_hz();
    const double ticks_per_sample = PIT_CLOCK / rate;
    const double delay_samples = DETECTOR_HALF_SPAN_SECONDS * rate;
    return {(transmitter.line_start_sample(0) + delay_samples) * ticks_per_sample,
            transmitter.line_samples() * ticks_per_sample};
}

TimingError timing_error(const decode::ChartTiming& decoded, const TrueTiming& truth, int width) {
    TimingError e;
    const double off = decoded.first_line_start - truth.first_line_start;
    e.line_offset = static_cast<int>(std::lround(off / truth.line_ticks));
    e.start_pixels = (off - e.line_offset * truth.line_ticks) / truth.line_ticks * width;
    e.line_ppm = (decoded.line_ticks / truth.line_ticks - 1) * 1e6;
    e.drift_pixels = (decoded.line_ticks - truth.line_ticks) * decoded.lines / truth.line_ticks * width;
    return e;
}
