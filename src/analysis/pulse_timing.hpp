#pragma once
// Where a phasing pulse stands, from the phase of the signal alone. Inside
// the white pulse and in the black on either side the phase runs straight,
// whatever the carrier's phase and however the detector's edges fall at the
// steps; so the phase gained from the black before to the middle of the pulse
// and from there to the black after differ by exactly how far the middle is
// off the pulse's own, times the step from black to white.
#include <optional>

#include "analysis/edge_log.hpp"

namespace decode {

struct PulseTiming {
    double centre;    // ticks
    double contrast;  // the pulse's white above the black around it, as a share of white less black: 1 clean
};

// The pulse about `around` (to within a fifth of its width), black and white
// as given; nullopt where too little of a pulse stands there.
std::optional<PulseTiming> pulse_from_phase(const EdgeLog& log, double around, double line_ticks, double black_hz,
                                            double white_hz);

}  // namespace decode
