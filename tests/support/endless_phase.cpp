/*
 * Builds a transmission with all its tone and phasing times at zero, then gives the chosen phase
 * its length and, except for a picture, sets the moment where the recording ends. A phase can
 * first be looked up by its exact name; an unknown name gives no value.
 */
#include "support/endless_phase.hpp"

#include <array>
#include <utility>

#include "platform/signal/test_chart.hpp"

namespace {

using demo::DemoPart;

constexpr uint16_t PHASE_LPM = 120;

constexpr std::array<std::pair<std::string_view, EndlessPhase>, 5> PHASE_NAMES = {{
    {"start_tone", EndlessPhase::start_tone},
    {"phasing", EndlessPhase::phasing},
    {"picture", EndlessPhase::picture},
    {"noise", EndlessPhase::noise},
    {"silence", EndlessPhase::silence},
}};

}  // namespace

std::optional<EndlessPhase> endless_phase_named(std::string_view name) {
    for (const auto& [phase_name, phase] : PHASE_NAMES) {
        if (phase_name == name) {
            return phase;
        }
    }
    return std::nullopt;
}

demo::Transmission endless_phase(EndlessPhase phase, double seconds) {
    demo::Transmission t;
    t.lpm = PHASE_LPM;
    t.picture = {CHART_WIDTH, CHART_LINES, draw_test_chart(PHASE_LPM)};
    t.start_tone_seconds = 0;
    t.phasing_seconds = 0;
    t.stop_tone_seconds = 0;
    switch (phase) {
    case EndlessPhase::start_tone:
        t.start_tone_seconds = seconds;
        t.end = demo::Moment{DemoPart::start_tone, seconds};
        break;
    case EndlessPhase::phasing:
        t.phasing_seconds = seconds;
        t.end = demo::Moment{DemoPart::phasing, seconds};
        break;
    // At 120 lines a minute, 3600 seconds make 7200 lines; a fraction is dropped, so 0.7 seconds
    // give one line.
    case EndlessPhase::picture: t.lines = static_cast<int>(seconds * PHASE_LPM / 60); break;
    case EndlessPhase::noise:
    case EndlessPhase::silence:
        t.before = {{phase == EndlessPhase::noise ? DemoPart::noise : DemoPart::zeros, seconds}};
        // The noise or silence is put before the transmission, which is cut at the very start of
        // its start tone.
        t.end = demo::Moment{DemoPart::start_tone, 0};
        break;
    }
    return t;
}
