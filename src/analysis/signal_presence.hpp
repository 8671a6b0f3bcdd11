#pragma once
// Whether the signal still carries a fax transmission, or only noise, silence
// or nothing at all: what ends a chart that no stop tone ends.
#include <span>
#include <vector>

#include "analysis/edge_log.hpp"

namespace decode {

// The frequencies a transmission keeps to: from a little below its black to a
// little above its white.
struct FaxBand {
    float low_hz;
    float high_hz;
    float black_hz;  // the transmission's own black and white
    float white_hz;
};

// The band of a chart whose phasing measured black and white as these (the
// standard's where none were measured).
FaxBand fax_band_of(const std::vector<float>& black_hz, const std::vector<float>& white_hz);

// True when [from, to) carries a fax signal: zero crossings as often as a
// carrier in the band gives them (silence and zeros give none), and a measured
// frequency that stays in the band nearly all the time, as the wide spread of
// noise through the detector's filter never does.
bool carries_fax(const EdgeLog& log, double from, double to, const FaxBand& band, std::vector<float>& scratch);

// True when the line from line_start carries a chart's picture: a fax signal
// (carries_fax) that either changes with the line, as a picture's lines are
// alike from one to the next, or stays at black or white, as blank paper does.
// Another station's steady carrier at any other frequency carries none.
bool carries_picture(const EdgeLog& log, double line_start, double line_ticks, const FaxBand& band,
                     std::vector<float>& scratch);

// The share of a trace (sampled at ANALYSIS_RATE_HZ) in quarter seconds
// whose frequency keeps to the band less than a fax signal through a clear
// channel does: what a channel that fades, or noise, leaves of a signal.
double weak_share(std::span<const float> trace, const FaxBand& band);
// The same over [from, to) of the signal: all of it where it holds no carrier.
double weak_share_over(const EdgeLog& log, double from, double to, const FaxBand& band, std::vector<float>& scratch);

// True when no quarter second of [from, to), from `from` on, carries a fax signal.
bool fax_absent(const EdgeLog& log, double from, double to, const FaxBand& band, std::vector<float>& scratch);

// How alike the lines of [from, to) are, each to the one before, on the
// whole: a picture faded deep into the noise still lines up from line to
// line, where the noise alone, or the end of the signal, leaves each line its own.
double mean_line_likeness(const EdgeLog& log, double from, double to, double line_ticks, std::vector<float>& scratch);

// What a line of the signal holds, as a chart under way sees it.
struct LineSignal {
    bool fax = false;       // carries_fax
    bool picture = false;   // carries_picture
    bool flat = false;      // a fax signal at one frequency all along, like the line before it in nothing but that
    float middle_hz = 0;    // the middle of the frequencies it measured
    float mean_hz = 0;      // and their mean, finer than the middle where the edges are timed coarsely
    float weak_share = 1;   // weak_share of the line: all of it where it carries no fax
};

// The line from line_start as carries_picture judges it, with how flat it is.
// A flat line is a picture's even gray, or another station's steady carrier:
// only how long it stays at one frequency tells them apart.
LineSignal line_signal(const EdgeLog& log, double line_start, double line_ticks, const FaxBand& band,
                       std::vector<float>& scratch);

// Where the fax signal stops within [from, to), to an eighth of `line_ticks`:
// the start of the first stretch of that length that carries none; `to` when
// every one carries it.
double fax_signal_stop(const EdgeLog& log, double from, double to, double line_ticks, const FaxBand& band,
                       std::vector<float>& scratch);

// Where the fax signal that goes on to `to` began within [from, to), to an
// eighth of `line_ticks`: the start of the stretches of that length back
// from `to` that each carry it; `to` when the last carries none.
double fax_signal_start(const EdgeLog& log, double from, double to, double line_ticks, const FaxBand& band,
                        std::vector<float>& scratch);

}  // namespace decode
