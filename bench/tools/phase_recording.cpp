// Writes a recording that holds one phase of a transmission and nothing else,
// for as long as asked, as a 16-bit WAV: the input on which the decoder's
// memory is measured (script/bench-phase-memory).
//   zelkora_phase_recording start_tone|phasing|picture|noise|silence HOURS RATE_HZ PATH
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/endless_phase.hpp"
#include "support/transmission_wav.hpp"

int main(int argc, char** argv) {
    const std::optional<EndlessPhase> phase = argc == 5 ? endless_phase_named(argv[1]) : std::nullopt;
    if (!phase) {
        std::fprintf(stderr, "usage: zelkora_phase_recording start_tone|phasing|picture|noise|silence HOURS RATE_HZ PATH\n");
        return 2;
    }
    demo::Transmission t = endless_phase(*phase, std::atof(argv[2]) * 3600);
    t.sample_rate_hz = static_cast<uint32_t>(std::atoi(argv[3]));
    if (const std::string fault = demo::transmission_fault(t); !fault.empty()) {
        std::fprintf(stderr, "zelkora_phase_recording: %s\n", fault.c_str());
        return 2;
    }
    demo::DemoTransmitter transmitter(t);
    write_transmission_wav(argv[4], transmitter);
    return 0;
}
