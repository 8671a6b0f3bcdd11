#pragma once
// A recording that holds one phase of a transmission and nothing else, for as
// long as asked: what the decoder's memory is checked and measured on.
//
//     demo::DemoTransmitter transmitter(endless_phase(EndlessPhase::phasing, 3600));
#include <optional>
#include <string_view>

#include "platform/signal/demo_transmitter.hpp"

enum class EndlessPhase { start_tone, phasing, picture, noise, silence };

// The phase of that name ("start_tone", "phasing", "picture", "noise", "silence").
std::optional<EndlessPhase> endless_phase_named(std::string_view name);

// The test chart at 120 lines a minute, repeated for a picture.
demo::Transmission endless_phase(EndlessPhase phase, double seconds);
