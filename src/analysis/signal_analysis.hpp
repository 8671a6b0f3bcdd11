#pragma once
// What a stretch of the signal is: a start or stop tone, a phasing line, or
// anything else (picture, noise, silence). Each stretch is looked at through
// the frequency the receiver measures, sampled evenly.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/edge_log.hpp"

namespace decode {

// How often the measured frequency is sampled for this: well above the fastest tone.
constexpr double ANALYSIS_RATE_HZ = 4800.0;

// Black and white alternate this often in the start tone of each index of
// cooperation, and in the stop tone.
constexpr double START_TONE_576_HZ = 300.0;
constexpr double START_TONE_288_HZ = 675.0;
constexpr double STOP_TONE_HZ = 450.0;

// The white pulse of a phasing line, as a share of the line. A picture line
// starts where a pulse ends, so the pulse closes the line before.
constexpr double PHASING_PULSE_SHARE = 0.05;

enum class StretchKind : uint8_t { start_tone_576, start_tone_288, stop_tone, phasing, other };

struct Stretch {
    StretchKind kind = StretchKind::other;
    double pulse_centre = 0;  // phasing: the middle of the white pulse, in ticks
    float black_hz = 0;       // phasing: its black and its white
    float white_hz = 0;
    bool tone_like = false;   // other: a tone holds much of it, too little to be sure of (a tone in a fade)
    float stop_tone_share = 0;  // stop_tone_share_over of the stretch
};

// Share of the signal's variance that a tone at tone_hz holds: near 1 for a
// pure alternation at that rate, near 0 for anything unlike it.
double tone_share(std::span<const float> trace, double trace_rate_hz, double tone_hz);

// The share that the stop tone holds, the mean over windows of a quarter second
// at most: multipath shifts the tone's phase from moment to moment, and a fade
// takes out a window, not the whole. A picture holds 3 % of it at most, even
// where it is hatched finely; the stop tone 10 % and more through fading and
// noise at 10 dB, and 80 % where it comes clear.
double stop_tone_share_over(std::span<const float> trace, double trace_rate_hz);

// Where within [from, to) a faint stop tone sets in: about the middle of the
// first window of stop_tone_share_over's that holds `share` of it; `to` when none does.
double faint_stop_tone_onset(const EdgeLog& log, double from, double to, double share, std::vector<float>& scratch);

// One nominal line of the signal from `start`; a phasing pulse may stand
// anywhere in it, across its end included.
Stretch classify_stretch(const EdgeLog& log, double start, double line_ticks, std::vector<float>& scratch);

// The middle of the phasing pulse that stands roughly at `around`: the
// centroid in time of how white the measured frequency is near it; nullopt
// when there is not white enough there for a pulse.
std::optional<double> pulse_centre(const EdgeLog& log, double around, double line_ticks, float black_hz,
                                   float white_hz);

// Where within [from, to) a tone at tone_hz sets in, to a sixteenth of a line; `to` when it does not.
double tone_onset(const EdgeLog& log, double from, double to, double tone_hz, double line_ticks,
                  std::vector<float>& scratch);

// How alike the line from line_start is to the one before it, from -1 to 1:
// the correlation of their measured frequency, within a few samples of
// shift. Near 1 for the lines of a picture, near 0 for noise; 0 where either
// line holds too little contrast to tell.
double line_likeness(const EdgeLog& log, double line_start, double line_ticks, std::vector<float>& scratch);
// As line_likeness, each sample the mean over `smoothing_ticks` from it,
// and a line that is the negative of the one before counts as just as alike:
// where whole rows alternate dark and light, a stretch that holds the end of
// one and the start of the next is the opposite of the one before.
double line_kinship(const EdgeLog& log, double line_start, double line_ticks, double smoothing_ticks,
                    std::vector<float>& scratch);

// True when the line from line_start is a phasing line: black, then white in the
// pulse that ends it.
bool is_phasing_line(const EdgeLog& log, double line_start, double line_ticks, float threshold_hz,
                     std::vector<float>& scratch);

}  // namespace decode
