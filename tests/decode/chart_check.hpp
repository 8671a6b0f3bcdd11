#pragma once
// A decoded chart read back and set against the demo's test chart: gray
// levels, the best alignment, the PSNR, the wedge and how straight it stands.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"

struct DecodedChart {
    int width = 0;
    int lines = 0;
    std::vector<uint8_t> levels;  // 0 white .. 15 black, as the default gray table shows them
};

// A 640-wide chart PNG written through the default gray table; empty when unreadable.
DecodedChart read_decoded_chart(const std::string& path);

// A PNG's size and grays, whatever its text chunks say: the one picture that
// two runs give from two sources (whose names the text tells). Empty when unreadable.
std::string picture_of(const std::string& path);

// The level the receiver should give to each pixel of the test chart.
std::vector<uint8_t> expected_levels(uint16_t lpm);

struct ChartMatch {
    // Where the decoded picture stands in the chart sent, in pixels along the
    // stream of lines: decoded line y, column x shows chart pixel y * 640 + x + stream_offset.
    int stream_offset = 0;
    double psnr_db = 0;     // over the chart, on the 0..15 scale
    int wedge_wrong = 0;    // pixels of the wedge's steps, away from their borders, at another level
    int wedge_steps = 0;    // steps whose most common level is their own
    int shift_spread = 0;   // widest spread, in pixels, of the best column offset of bands of lines
};

// The best stream offset is looked for within max_offset pixels either way.
ChartMatch match_test_chart(const DecodedChart& decoded, uint16_t lpm, int max_offset = 4 * 640);

// The demo's parts, as chosen, one after the other in a recording.
std::vector<float> demo_parts(demo::DemoTransmitter& transmitter, std::initializer_list<demo::DemoPart> parts);
