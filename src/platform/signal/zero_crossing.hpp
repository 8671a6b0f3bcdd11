#pragma once
// The zero-crossing detector: in software what the receiver interface did in
// hardware. Audio is band-passed over the fax band and every sign change of
// the result becomes an edge, its instant placed between the samples around it
// and counted in timer ticks from the sample clock.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/signal/carrier_notch.hpp"
#include "platform/signal/signal_source.hpp"

// The lowest sample rate the detector accepts.
constexpr double MIN_SAMPLE_RATE_HZ = 7000.0;
// The fastest sound cards and recorders; the band-pass filter's design grows
// with the rate, and a damaged header can claim any rate at all.
constexpr double MAX_SAMPLE_RATE_HZ = 384000.0;

struct LiquidIirDeleter {
    void operator()(void* filter) const;
};

// Scratch for the crossings of one chunk.
struct CrossingScratch {
    std::vector<float> samples;    // the last three samples before the chunk, then the chunk
    std::vector<uint32_t> at;      // where each crossing lies among them
    std::vector<double> fractions;  // how far between its two samples
};

// Carries over between blocks; move it, do not share it.
struct DetectorState {
    uint32_t sample_rate_hz = 0;  // the input's
    std::unique_ptr<void, LiquidIirDeleter> band_pass;  // the receiver's: a liquid iirfilt_rrrf
    // The decoder takes faster input down to its own rate first, so that the
    // same audio gives the same crossings at any of them: a polyphase bank that
    // makes resample_out samples of every resample_in, the next from its branch
    // resample_branch. Each branch is resample_taps long, oldest sample first.
    // resample_pending holds the resample_taps - 1 inputs before the next, then
    // input on its way in (at the start, zeros that bring the output onto the
    // grid of instant 0); the first resample_skip outputs lie before that instant.
    std::vector<float> resample_bank;  // empty where nothing is resampled
    size_t resample_taps = 0;
    uint32_t resample_in = 1;
    uint32_t resample_out = 1;
    uint32_t resample_branch = 0;
    uint64_t resample_skip = 0;
    std::vector<float> resample_pending;
    std::vector<float> resampled;
    // The band-pass and the crossings run at this rate, over these indices:
    // the input's own where nothing is resampled.
    uint32_t inner_rate_hz = 0;
    uint64_t inner_next = 0;
    uint64_t inner_seen = 0;
    // The decoder's FIR band-passes, the narrow and the wide one as long as each
    // other (no wide one where the rate leaves no room for it), and the probe
    // of the band that only the wide one hears. The window holds the samples
    // they still need from the last block, then the block being filtered.
    std::vector<float> taps;
    std::vector<float> wide_taps;
    std::vector<float> probe_taps;
    std::vector<float> window;
    // How much later than its nominal span its band-pass hears, in samples:
    // the span is whole samples at every rate, and each crossing is placed
    // back by the rest, so that the decoder hears as late at every rate.
    double late_samples = 0.0;
    // The wide band while the probe hears next to no noise: the noise there
    // against the signal, summed over the stretch in progress and smoothed
    // over those before.
    bool wide = false;
    bool recent_wide = false;  // the band that `recent` came through
    double probe_energy = 0.0;
    double signal_energy = 0.0;
    double noise_share = -1.0;  // below 0 before the first stretch
    // The last three band-passed samples, oldest first: a crossing between the
    // middle two is placed once the sample after them is known.
    std::array<float, 3> recent{};
    uint64_t next_sample = 0;     // stream index of the next input sample to come
    uint64_t samples_seen = 0;    // input samples given to this state
    double band_energy = 0.0;     // the sum of the squared band-passed samples so far
    std::vector<float> filtered;  // scratch for one chunk
    CrossingScratch crossings;
    CarrierNotch carriers;        // the decoder's: steady carriers taken out before its band-pass
};

// The band-pass of a detector at a rate, in Hz; the upper edge comes down at
// low rates so that it keeps clear of the Nyquist frequency.
struct FaxBand {
    double low_hz;
    double high_hz;
};
FaxBand fax_band(uint32_t sample_rate_hz, Detector kind = Detector::receiver);

// Sample rates are whole hertz (every source has one). first_sample is the
// stream index of the first sample to be given: instants count from index 0.
DetectorState make_detector(double sample_rate_hz, uint64_t first_sample = 0, Detector kind = Detector::receiver);

// Appends the instant of every zero crossing of the band-passed signal in this block,
// in timer ticks (1193180 Hz) counted from the first sample ever given to the state
// (from stream index 0 when first_sample was given).
void find_edges(DetectorState& state, std::span<const float> samples, std::vector<Ticks>& edges_out);

// Every crossing before this input sample has been given (crossings are
// placed once the samples after them are in, and the resampler's delay later).
uint64_t samples_done(const DetectorState& state);

// The timer tick at which stream sample `index` plays: index * PIT_CLOCK / rate, truncated.
Ticks tick_of_sample(uint64_t index, uint32_t sample_rate_hz);
// The first sample that plays at or after tick t.
uint64_t first_sample_at(Ticks t, uint32_t sample_rate_hz);
