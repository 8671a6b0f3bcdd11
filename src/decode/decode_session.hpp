#pragma once
// One source read through: each chart in it found as its signal ends,
// straightened, written and reported.
#include <vector>

#include "decode/broadcast_schedule.hpp"
#include "decode/decode_options.hpp"
#include "platform/signal/signal_source.hpp"

namespace decode {

struct SessionOutcome {
    int charts = 0;              // found, whether written or not
    int lost = 0;                // charts that could never be written (unless --first)
    bool setup_failed = false;   // --write-setup could not be written
    bool failed = false;         // a chart or its setup could not be written
    std::vector<ScheduledBroadcast> missed;  // the schedule's broadcasts that came without a chart
};

// The gray table is loaded already; reading stops at the signal's end, at
// --duration, or when the user interrupts it.
SessionOutcome decode_source(const DecodeOptions& options, SignalSource& source);

}  // namespace decode
