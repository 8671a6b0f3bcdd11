#pragma once
// One source read through: each chart in it found as its signal ends,
// straightened, written and reported.
#include "decode/decode_options.hpp"
#include "platform/signal/signal_source.hpp"

namespace decode {

struct SessionOutcome {
    int charts = 0;       // written
    bool failed = false;  // a chart could not be written
};

// The gray table is loaded already; reading stops at the signal's end, at
// --duration, or when the user interrupts it.
SessionOutcome decode_source(const DecodeOptions& options, SignalSource& source);

}  // namespace decode
