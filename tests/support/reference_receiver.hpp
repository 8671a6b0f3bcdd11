#pragma once
// The textbook receiver that every quality figure is stated against: a
// quadrature FM discriminator told everything a receiver must otherwise find.
// The audio is mixed down to complex baseband round the band's centre and
// low-passed (a linear-phase FIR whose delay is taken out, so the timing stays
// exact); the frequency is the phase step between successive samples,
// arg(z[n] conj(z[n-1])) * rate / 2 pi, averaged over each pixel's exact span
// (the unwrapped phase interpolated between samples at its fractional start
// and end), given the true line start and line length (fractions of a sample
// too) and the true black and white, and mapped to 0 black .. 255 white.
//
//     demo::DemoTransmitter transmitter(transmission);
//     const std::vector<float> audio = render_recording(transmitter);   // support/transmission_wav.hpp
//     ReferenceInput input;
//     input.samples = audio;
//     input.sample_rate_hz = transmitter.sample_rate_hz();
//     input.timing = line_timing_of(transmitter);
//     input.lines = picture.lines;
//     input.width = picture.width;
//     const demo::Picture received = reference_receive(input);
#include <cstdint>
#include <span>

#include "platform/signal/demo_transmitter.hpp"

struct LineTiming {
    double first_line_sample = 0;  // where line 0 starts in the samples
    double line_samples = 0;       // how long a line lasts, in samples
};

// The timing the transmitter sent the chart with, as the recording holds it.
LineTiming line_timing_of(const demo::DemoTransmitter& transmitter);

// The low-pass's cut-off: wide enough for single-pixel detail at 640 pixels and
// 120 lines a minute, no wider, as that lets in noise. It is brought lower where
// the sample rate brings the image that mixing down leaves at twice the band's
// centre nearer (below some 8 kHz).
constexpr double REFERENCE_LOWPASS_HZ = 2000.0;

struct ReferenceInput {
    std::span<const float> samples;
    uint32_t sample_rate_hz = demo::DEMO_SAMPLE_RATE_HZ;
    LineTiming timing;
    int lines = 0;
    int width = 0;
    double black_hz = demo::BLACK_HZ;
    double white_hz = demo::WHITE_HZ;
    double lowpass_hz = REFERENCE_LOWPASS_HZ;
};

// lines x width grays; samples beyond the recording count as silence.
demo::Picture reference_receive(const ReferenceInput& input);
