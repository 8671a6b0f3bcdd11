#pragma once
// The built-in transmitter: a standard radio-facsimile transmission, over and
// over, as audio. Start tone, phasing lines, a test chart drawn by the program
// itself, stop tone and a pause of black; black is 1500 Hz, white 2300 Hz.
// Each chart line starts where a phasing pulse ends: the last pulse of the
// phasing ends where the chart begins.
// Sample k of the broadcast plays at tick k * PIT_CLOCK / rate, whether or not
// anyone listens, and any stretch of it can be rendered on its own.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/signal/test_chart.hpp"

namespace demo {

constexpr uint32_t DEMO_SAMPLE_RATE_HZ = 11025;
constexpr double BLACK_HZ = 1500.0;
constexpr double WHITE_HZ = 2300.0;
constexpr uint16_t DEMO_DEFAULT_LPM = 120;
// The largest clock offset the transmitter takes, in parts per million.
constexpr int32_t DEMO_CLOCK_PPM_LIMIT = 10000;

enum class DemoPart : uint8_t { start_tone, phasing, chart, stop_tone, black };

// Durations of the parts that do not depend on the speed.
constexpr unsigned START_TONE_SECONDS = 5;
constexpr unsigned PHASING_SECONDS = 30;
constexpr unsigned STOP_TONE_SECONDS = 5;
constexpr unsigned BLACK_SECONDS = 10;
constexpr unsigned START_TONE_HZ = 300;  // black / white alternations a second
constexpr unsigned STOP_TONE_HZ = 450;
constexpr double PHASING_PULSE_OF_LINE = 0.05;  // the white pulse at the start of a phasing line

// One part of a transmission, in samples from the start of the transmission.
struct DemoSegment {
    DemoPart part;
    uint64_t start_sample;
    uint64_t end_sample;  // exclusive
};

// The speeds a transmission can be sent at.
bool is_demo_lpm(unsigned lpm);

// The frequency that sends a gray value.
double gray_frequency_hz(uint8_t gray);

class DemoTransmitter {
public:
    // An lpm that is no demo speed sends at DEMO_DEFAULT_LPM; snr_db adds white Gaussian noise at that
    // signal-to-noise ratio in a 3 kHz band (the same noise on every run). A station clock that
    // runs clock_ppm parts per million fast (slow when negative) sends every part that much
    // quicker: lines of (60 / lpm) / (1 + clock_ppm / 1e6) seconds, as a listener's clock sees them.
    DemoTransmitter(uint16_t lines_per_minute, std::optional<double> snr_db, int32_t clock_ppm = 0);

    uint16_t lpm() const { return lpm_; }
    uint32_t sample_rate_hz() const { return DEMO_SAMPLE_RATE_HZ; }
    // The parts of one transmission, in order; the last ends the transmission.
    std::span<const DemoSegment> segments() const { return segments_; }
    uint64_t transmission_samples() const { return segments_.back().end_sample; }
    // The time of broadcast sample k and the first sample at or after time t.
    Ticks tick_of(uint64_t sample) const;
    uint64_t sample_at(Ticks t) const;
    // The end of the transmission that is on the air at time t.
    Ticks transmission_end_after(Ticks t) const;

    // The frequency sent at broadcast sample k.
    double frequency_hz(uint64_t sample) const;
    // Broadcast samples first .. first + out.size() - 1; sample 0 starts the
    // first transmission. The same sample always has the same value.
    void render(uint64_t first, std::span<float> out);

private:
    // A stretch of constant frequency within one transmission.
    struct Run {
        uint64_t start_sample;
        uint64_t end_sample;
        double frequency_hz;
        double cycles_per_sample;
    };
    // The cycles that a whole run adds to the phase.
    static double run_cycles(const Run& run);
    // Where a part's cells fall: cells_per_second = cells_num / cells_den; the
    // phase is recorded at the start of every unit of cells_per_unit cells.
    struct Plan {
        DemoSegment segment;
        uint64_t cells_num;
        uint64_t cells_den;
        uint64_t cells_per_unit;
        size_t first_unit;
    };

    const Plan& plan_of(uint64_t position) const;
    uint64_t cell_of(const Plan& plan, uint64_t position) const;
    uint64_t cell_start(const Plan& plan, uint64_t cell) const;
    double cell_frequency_hz(const Plan& plan, uint64_t cell) const;
    Run run_at(uint64_t position) const;
    // The phase, in cycles, at the first sample of unit `unit` of a transmission.
    double unit_phase(size_t unit);
    // The phase at the start of transmission number `transmission`.
    double transmission_phase(uint64_t transmission);
    // Where rendering stands: the next sample, the run it falls in and the phase
    // at that run's start.
    struct Cursor {
        uint64_t sample;
        uint64_t position;  // within its transmission
        uint64_t unit_end;
        double start_phase;  // of the transmission
        double cycles;       // since the transmission's start, at the run's start
        Run run;
    };
    Cursor seek(uint64_t sample);
    void render_tone(uint64_t first, std::span<float> out);
    void add_noise(uint64_t first, std::span<float> out) const;

    uint16_t lpm_;
    std::vector<DemoSegment> segments_;
    std::vector<Plan> plans_;
    std::vector<uint8_t> chart_;
    std::vector<double> unit_phases_;  // filled as far as asked for
    size_t unit_count_ = 0;
    std::optional<Cursor> cursor_;  // where the last rendering ended
    float noise_sigma_ = 0.0f;
};

}  // namespace demo
