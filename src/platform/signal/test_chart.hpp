#pragma once
// The test chart that the demo transmitter sends: a 16-step gray wedge,
// resolution bars, circles, ramps and lettering, drawn by the program itself.
// Tests use it as a known picture.
#include <cstdint>
#include <vector>

constexpr int CHART_WIDTH = 640;
constexpr int CHART_LINES = 960;
constexpr uint8_t CHART_BLACK = 0;
constexpr uint8_t CHART_WHITE = 255;

// Where the wedge stands: step s (0 black .. 15 white) fills columns
// WEDGE_LEFT + s * WEDGE_STEP_WIDTH onwards, lines WEDGE_TOP..WEDGE_BOTTOM.
constexpr int WEDGE_STEPS = 16;
constexpr int WEDGE_STEP_WIDTH = 38;
constexpr int WEDGE_LEFT = (CHART_WIDTH - WEDGE_STEPS * WEDGE_STEP_WIDTH) / 2;
constexpr int WEDGE_TOP = 130;
constexpr int WEDGE_BOTTOM = 220;

// CHART_LINES rows of CHART_WIDTH gray values, CHART_BLACK .. CHART_WHITE.
std::vector<uint8_t> draw_test_chart(uint16_t lpm);
