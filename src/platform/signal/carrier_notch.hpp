#pragma once
// Steady carriers taken out of the audio before the decoder's detector. A
// carrier beside the fax moves every zero crossing; a notch at its frequency
// leaves the fax's crossings where they were.
//
// A carrier is told from the fax by what the fax never does: it is one tone
// at a time, of one amplitude. The audio is looked at in stretches of about
// a third of a second (first a quarter of each, which mostly shows nothing
// like a line). A carrier is a narrow line in the spectrum, at the same
// frequency for about a second; present in every short part of the stretch,
// while the fax sits at its other tone too; with another signal beside it;
// not one of a comb of lines spaced alike (the start and stop tones' and fine
// stripes' alternations); and taking it out leaves a steadier amplitude,
// where taking out a line of the fax's own leaves a beat. The fax's black
// through the phasing and its white over a blank page are lines too, but
// lines with nothing beside them. A carrier on a line of a comb (an exactly
// periodic start tone's lines sit on exact frequencies) keeps its phase to
// the comb's line, so taking out the line need not steady the sum: it is
// told by a fit of the envelope, which finds what steady tone at the line's
// frequency explains the envelope's beat, the same two stretches running. A
// carrier stays notched while its line stays, the notch placed from the turn
// of the line's phase between stretches.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

// A second-order notch, unit gain away from its frequency.
struct Notch {
    double hz = 0.0;
    double gain = 1.0;  // of the numerator
    double cos_w = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;  // transposed direct form state
    double s2 = 0.0;
    unsigned missed = 0;  // stretches in a row without the carrier's line
};

// The spectrum of a block of real samples through a Hann window, from a
// complex transform of half its length.
struct RealFft {
    size_t samples = 0;  // a power of two
    std::vector<float> window;
    std::vector<uint32_t> bit_reversed;  // where each sample pair goes
    std::vector<float> re;               // the sample pairs, transformed in place
    std::vector<float> im;
    std::vector<float> twiddle_re;  // exp(-2 pi i k / samples), k < samples / 2
    std::vector<float> twiddle_im;
    std::vector<std::complex<float>> spectrum;  // bins 0 .. samples / 2
};

// The lines of a stretch, as far as it was looked at: each within within_hz.
struct RecentLines {
    std::vector<double> hz;
    double within_hz = 0.0;
};

// A line seen as one of a comb, not taken for a carrier until a later stretch.
struct CombLine {
    double hz = 0.0;
    uint64_t until_stretch = 0;
};

// A carrier that the envelope's fit found on a comb's line.
struct FittedCarrier {
    double hz = 0.0;
    double share = 0.0;  // of the stretch's power
    uint64_t stretch = 0;
};

struct CarrierNotch {
    uint32_t sample_rate_hz = 0;
    size_t stretch_samples = 0;  // a power of two; stretches start at stream indices that are multiples of it
    RealFft whole;  // over a stretch
    RealFft quick;  // over its last quarter: a first look, and mostly the only one
    std::vector<float> raw;  // the stretch in progress, before any notch
    size_t raw_filled = 0;
    // The spectrum of the stretch before, where it was looked at and came
    // straight before the one in progress.
    std::vector<std::complex<float>> previous_spectrum;
    bool previous_valid = false;
    uint64_t last_stretch = 0;
    // The frequencies of the narrow lines of the last stretches, newest last.
    std::vector<RecentLines> recent_lines;
    std::vector<CombLine> comb_lines;
    std::vector<FittedCarrier> fitted;
    std::vector<Notch> notches;  // one a carrier
};

CarrierNotch make_carrier_notch(uint32_t sample_rate_hz);

// Takes the carriers out of samples in place; `first` is the stream index of
// samples[0]. What is notched where depends only on the samples and their
// indices, never on how the stream is cut into blocks.
void remove_carriers(CarrierNotch& state, std::span<float> samples, uint64_t first);

// The frequencies notched now, in Hz.
std::vector<double> notched_carriers_hz(const CarrierNotch& state);
