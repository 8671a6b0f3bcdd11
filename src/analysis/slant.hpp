#pragma once
// How long a line really lasts on the receiver's clock, measured from the
// phasing pulses or, where none came, from the picture itself; and the
// image_adjust that makes the interactive receiver's lines that long.
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/edge_log.hpp"

namespace decode {

struct PhasingFit {
    double first_centre;  // ticks: the pulse of line 0 of the fit
    double line_ticks;
    int lines;            // from line 0 of the fit to the last pulse
    double middle_line;   // the mean line of the pulses, as they weigh: where the fit stands surest
    int pulses;           // pulses that agree with the fit
    double line_spread;   // ticks: the standard error of line_ticks
    double scale;         // ticks: how far the pulses stand off the line, robustly
    double correlation;   // of each pulse's residual with the next's: near 1 where they wander together
    bool two_paths;       // the pulses came in two groups a path's delay apart, and were brought together
};

// A straight line through the pulse centres, each weighing as much as it is
// to be trusted, robustly: a pulse pulled off by a fade or a crash weighs
// nothing. nullopt with too few pulses that agree.
std::optional<PhasingFit> fit_phasing(std::span<const double> pulse_centres, std::span<const double> weights,
                                      double nominal_line_ticks);
std::optional<PhasingFit> fit_phasing(std::span<const double> pulse_centres, double nominal_line_ticks);

// The line length, within reach_ppm of around_ticks, at which the picture's
// lines stand straight: edges that stand in the same column on lines far
// apart, as a chart's frame, margins, lettering and grid do, line up only at
// the true length. Lines that slant on the chart itself line up elsewhere and
// do not pull it.
// nullopt where nothing on the picture stands straight down it.
struct PictureLine {
    double line_ticks;
    double spread;  // ticks: about how far off it may be
    bool coarse_only = false;  // seen only at coarse resolution, not confirmed column by column
};
// fine_only: the whole reach looked at column by column, without the coarse
// look first (which, where the picture holds little that runs straight down
// it, finds peaks that are not there): for a line that a phasing has put near.
std::optional<PictureLine> line_from_picture(const EdgeLog& log, double first_line_start, int lines,
                                             double around_ticks, double reach_ppm, bool fine_only = false);

// Where in the line, from 0 to 1, the picture shows its lines to start, and
// what shows it: stations start a line at the left edge of the page, which a
// frame that runs down the whole picture marks (the middle between its two
// strokes where it is drawn inside a margin), or else the white of the right
// and left margins where they meet, the widest run of columns no line inks;
// where neither stands out, the darkest band all the same, as a guess.
enum class PictureStartSign : uint8_t { frame, margins, none };
struct PictureStart {
    double position;
    PictureStartSign sign;
};
PictureStart line_start_in_picture(const EdgeLog& log, double first_line_start, int lines, double line_ticks);

// The line length at which that band stands straight from top to bottom:
// followed band of lines by band of lines; nullopt where there is no such band.
std::optional<PictureLine> line_along_frame(const EdgeLog& log, double first_line_start, int lines, double line_ticks);

// The interactive receiver's line as it runs at an adjust: 640 pixel periods
// and one line-end period.
uint32_t receiver_line_ticks(uint16_t speed_lpm, int16_t adjust);
// The image_adjust whose line comes closest to line_ticks at that speed.
int16_t adjust_for_line(uint16_t speed_lpm, double line_ticks);

}  // namespace decode
