#pragma once
// The transmitter on the far side of the air: a standard radio-facsimile
// transmission of any picture, as audio. Start tone, phasing lines, the
// picture, stop tone and, if asked, a pause of black carrier. Each picture
// line starts where a phasing pulse ends: the last pulse of the phasing ends
// where the picture begins.
//
// The demo broadcast is DemoTransmitter(lpm, snr_db, clock_ppm): the program's
// own test chart, over and over, at 11025 Hz, black 1500 Hz, white 2300 Hz.
// Sample k of the broadcast plays at tick k * PIT_CLOCK / rate, whether or not
// anyone listens.
//
// A test's recording is DemoTransmitter(Transmission{...}): any picture at any
// speed, noise, clock error, sample rate, a late start and what follows:
//
//     demo::Transmission t;
//     t.picture = chart_named("line_art").picture;   // tests/support/chart_set.hpp
//     t.lpm = 120;
//     t.clock_ppm = -150;
//     t.snr_db = 20.0;
//     t.begin = {demo::DemoPart::phasing, 2.0};        // tuned in 2 s into the phasing
//     t.after = {{demo::DemoPart::noise, 20.0}, {demo::DemoPart::zeros, 30.0}};
//     demo::DemoTransmitter transmitter(t);
//     // transmitter.recording_samples() samples, rendered block by block:
//     transmitter.render(first, block);                // any block, any order
//
// tests/support/transmission_wav.hpp writes such a recording to a WAV file.
// Any stretch can be rendered on its own and equals the same stretch of a
// longer rendering, so an hour never needs an hour's samples at once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/signal/hf_channel.hpp"
#include "platform/signal/test_chart.hpp"

namespace demo {

constexpr uint32_t DEMO_SAMPLE_RATE_HZ = 11025;
// The lowest sample rate a transmission is rendered at: above twice the 3 kHz band.
constexpr uint32_t LOWEST_SAMPLE_RATE_HZ = 7000;
constexpr double BLACK_HZ = 1500.0;
constexpr double WHITE_HZ = 2300.0;
constexpr uint16_t DEMO_DEFAULT_LPM = 120;
// The largest clock offset the transmitter takes, in parts per million.
constexpr int32_t DEMO_CLOCK_PPM_LIMIT = 10000;

// The parts of a transmission, then what a recording holds besides: noise
// alone (no carrier) and digital silence (every sample 0).
enum class DemoPart : uint8_t { start_tone, phasing, chart, stop_tone, black, noise, zeros };

// Durations of the demo's parts that do not depend on the speed.
constexpr unsigned START_TONE_SECONDS = 5;
constexpr unsigned PHASING_SECONDS = 30;
constexpr unsigned STOP_TONE_SECONDS = 5;
constexpr unsigned BLACK_SECONDS = 10;
constexpr unsigned START_TONE_HZ = 300;      // black / white alternations a second, index of cooperation 576
constexpr unsigned START_TONE_288_HZ = 675;  // the same for index of cooperation 288
constexpr uint16_t IOC_576 = 576;
constexpr uint16_t IOC_288 = 288;
constexpr unsigned STOP_TONE_HZ = 450;
constexpr double PHASING_PULSE_OF_LINE = 0.05;  // the white pulse at the start of a phasing line
// A noise stretch of a clean transmission has the noise of this signal-to-noise ratio.
constexpr double GAP_NOISE_SNR_DB = 10.0;

// One part of a transmission, or of a recording, in samples from its start.
struct DemoSegment {
    DemoPart part;
    uint64_t start_sample;
    uint64_t end_sample;  // exclusive
};

// A picture of `lines` rows of `width` grays, 0 black .. 255 white; gray g is
// sent at black_hz + (white_hz - black_hz) * g / 255.
struct Picture {
    int width = 0;
    int lines = 0;
    std::vector<uint8_t> grays;
};

// A moment of the transmission on the station's own clock: `seconds` after the
// start of `part` (a part of the transmission, not noise or zeros). Chart line n
// starts n * 60 / lpm seconds into the chart whatever the clock error.
struct Moment {
    DemoPart part = DemoPart::start_tone;
    double seconds = 0.0;
};

// A stretch of a recording outside the transmission: DemoPart::noise (white noise
// alone, at the transmission's noise level, or at snr_db's when given; at
// GAP_NOISE_SNR_DB's when the transmission is clean) or DemoPart::zeros
// (digital silence). A quiet input, a sound card's own hiss, is noise at an
// snr_db of 60 or so; a carrier that drops mid-chart is a Transmission::end;
// a carrier that stays on unmodulated is Transmission::black_seconds.
struct Gap {
    Gap(DemoPart gap_kind, double gap_seconds, std::optional<double> noise_snr_db = std::nullopt)
        : kind(gap_kind), seconds(gap_seconds), snr_db(noise_snr_db) {}
    DemoPart kind;
    double seconds;
    std::optional<double> snr_db;
};

// What is sent and how it is heard. Lengths may be 0; the phasing is sent in
// whole lines. The noise is white Gaussian noise, snr_db in a 3 kHz band, the
// same on every run for the same seed, keyed by the sample's number in the recording.
struct Transmission {
    Picture picture;
    int lines = 0;               // picture lines sent; 0 for the picture's own; more repeat it from the top
    uint16_t lpm = DEMO_DEFAULT_LPM;  // 60, 90, 120, 180 or 240
    uint16_t ioc = IOC_576;      // IOC_576 (start tone 300 Hz) or IOC_288 (675 Hz)
    double start_tone_seconds = START_TONE_SECONDS;
    double phasing_seconds = PHASING_SECONDS;
    double stop_tone_seconds = STOP_TONE_SECONDS;
    double black_seconds = 0.0;  // black carrier after the stop tone
    double black_hz = BLACK_HZ;
    double white_hz = WHITE_HZ;
    // A station clock that runs clock_ppm parts per million fast (slow when
    // negative) sends every part that much quicker: lines of
    // (60 / lpm) / (1 + clock_ppm / 1e6) seconds, as a listener's clock sees them.
    double clock_ppm = 0.0;
    std::optional<double> snr_db;
    uint64_t noise_seed = 0x5A454C4B4F524131ull;
    uint32_t sample_rate_hz = DEMO_SAMPLE_RATE_HZ;
    // The recording holds `before`, the transmission from `begin` to `end`
    // (where the carrier drops; the whole transmission when empty), then `after`.
    Moment begin;
    std::optional<Moment> end;
    std::vector<Gap> before;
    std::vector<Gap> after;
    bool repeat = false;  // the recording over and over, as the demo broadcast is
    // The air between: fading, mistuning, another carrier, static. With any of
    // them the recording is heard through a receiver's 300-3000 Hz passband,
    // the noise with it; the carrier and the static sound in noise gaps too.
    Channel channel;
};

// The speeds a transmission can be sent at.
bool is_demo_lpm(unsigned lpm);

// The frequency that sends a gray value, between the demo's black and white.
double gray_frequency_hz(uint8_t gray);

// What is wrong with a transmission, in a line; empty when nothing is.
std::string transmission_fault(const Transmission& transmission);

// The demo's transmission: the test chart, 10 s of black after it, over and over.
Transmission demo_transmission(uint16_t lines_per_minute, std::optional<double> snr_db, int32_t clock_ppm);

class DemoTransmitter {
public:
    // An lpm that is no demo speed sends at DEMO_DEFAULT_LPM; see demo_transmission.
    DemoTransmitter(uint16_t lines_per_minute, std::optional<double> snr_db, int32_t clock_ppm = 0);
    // A transmission with a fault (see transmission_fault) is sent as near
    // to it as can be: lengths and clock error in range, a known speed and index.
    explicit DemoTransmitter(Transmission transmission);

    uint16_t lpm() const { return lpm_; }
    uint32_t sample_rate_hz() const { return rate_; }
    // The parts of one whole transmission, in order, from its start tone; the last ends it.
    std::span<const DemoSegment> segments() const { return segments_; }
    uint64_t transmission_samples() const { return segments_.back().end_sample; }
    // The parts as one recording holds them, in recording samples: the gaps,
    // and the parts of the transmission cut where it begins and ends. Empty parts are left out.
    std::span<const DemoSegment> recording() const { return recording_; }
    uint64_t recording_samples() const { return recording_samples_; }
    // Where chart line n starts in the recording, in samples (a fraction of one
    // too), and how long a line lasts, as the listener's clock sees them. Each
    // pixel's frequency begins at its exact start, between samples as a rule:
    // a sample's phase is the frequency's exact integral up to its instant.
    double line_start_sample(int line) const;
    double line_samples() const;
    // The time of broadcast sample k and the first sample at or after time t.
    Ticks tick_of(uint64_t sample) const;
    uint64_t sample_at(Ticks t) const;
    // The end of the recording that is on the air at time t.
    Ticks transmission_end_after(Ticks t) const;

    // The frequency sent at recording sample k; 0 where no carrier is.
    double frequency_hz(uint64_t sample) const;
    // Recording samples first .. first + out.size() - 1; sample 0 starts the
    // first recording. The same sample always has the same value; past the end
    // of a recording that does not repeat, every sample is 0.
    void render(uint64_t first, std::span<float> out);
    // The phase, in cycles (0 .. 1), of clean recording samples first ..;
    // NaN where no carrier is. A frequency step falls between samples as a
    // rule, so the phase is not the sum of the samples' frequencies.
    void recording_phases(uint64_t first, std::span<double> phases);

private:
    // Where a cell starts, in samples from its part's start: whole + fraction, the fraction in [0, 1).
    struct CellEdge {
        uint64_t whole;
        double fraction;
    };
    // One cell of constant frequency: the samples whose instants fall in it,
    // where it starts before the first of them and how long it lasts, exactly.
    // The last cell of a part lasts to the part's end.
    struct Run {
        uint64_t start_sample;
        uint64_t end_sample;
        double lead_samples;    // from the cell's start to start_sample
        double length_samples;  // the cell's exact length
        double frequency_hz;
        double cycles_per_sample;
        size_t plan;
        uint64_t cell;
        CellEdge end;
    };
    // The cycles that a whole run adds to the phase.
    static double run_cycles(const Run& run);
    // Where a part's cells fall: cells_per_second = cells_num / cells_den; the
    // phase is recorded at the exact start of every unit of cells_per_unit cells.
    struct Plan {
        DemoSegment segment;
        uint64_t cells;
        uint64_t cells_num;
        uint64_t cells_den;
        uint64_t cells_per_unit;
        size_t first_unit;
    };
    // A stretch of the recording and the noise added to it.
    struct Stretch {
        DemoSegment segment;
        float noise_sigma;
    };

    void plan_parts(const Transmission& t);
    void lay_out_recording(const Transmission& t);
    float noise_sigma_of(double snr_db) const;
    uint64_t position_of(const Moment& moment) const;
    const Plan& plan_of(uint64_t position) const;
    uint64_t cell_of(const Plan& plan, uint64_t position) const;
    uint64_t cell_start(const Plan& plan, uint64_t cell) const;
    CellEdge cell_edge(const Plan& plan, uint64_t cell) const;
    Run run_of(size_t plan_index, uint64_t cell, CellEdge start) const;
    Run next_run(const Run& run) const;
    uint64_t unit_end(const Plan& plan, uint64_t unit_in_plan) const;
    double cell_frequency_hz(const Plan& plan, uint64_t cell) const;
    Run run_at(uint64_t position) const;
    // The phase, in cycles, at the exact start of unit `unit` of a transmission.
    double unit_phase(size_t unit);
    // The phase at the start of transmission number `transmission`.
    double transmission_phase(uint64_t transmission);
    // Where rendering stands: the next position, the run it falls in and the phase
    // at that run's start.
    struct Cursor {
        uint64_t transmission;  // how many came before it
        uint64_t position;      // within its transmission
        uint64_t unit_end;
        double start_phase;  // of the transmission
        double cycles;       // since the transmission's start, at the run's start
        Run run;
    };
    Cursor seek(uint64_t transmission, uint64_t position);
    const Stretch& stretch_of(uint64_t at) const;
    // The phase, in cycles, of positions position .. of one transmission.
    void tone_phases(uint64_t transmission, uint64_t position, std::span<double> phases);
    void add_noise(uint64_t first, std::span<float> out, float sigma) const;
    void render_through_channel(uint64_t first, std::span<float> out);
    // What reaches the receiver's passband at samples first ..: the faded,
    // mistuned fax, the carrier, the noise and the static.
    void render_air(int64_t first, std::span<float> out);
    bool is_silent(uint64_t sample) const;

    uint16_t lpm_;
    uint32_t rate_;
    uint16_t start_tone_hz_;
    double black_hz_;
    double white_hz_;
    uint64_t noise_seed_;
    bool repeat_;
    uint64_t clock_num_;  // the station clock's rate, in billionths of the listener's
    Picture picture_;
    std::vector<DemoSegment> segments_;
    std::vector<Plan> plans_;
    std::vector<DemoSegment> recording_;
    std::vector<Stretch> stretches_;
    uint64_t recording_samples_ = 0;
    int64_t position_offset_ = 0;  // a transmission position less its recording sample
    std::vector<double> unit_phases_;  // filled as far as asked for
    size_t unit_count_ = 0;
    std::optional<Cursor> cursor_;  // where the last rendering ended
    float noise_sigma_ = 0.0f;
    std::vector<double> phases_;  // scratch for a block's phases
    Channel channel_;
    std::vector<FadingPath> paths_;  // none, or the two of a fading
    uint64_t delay_samples_ = 0;
    std::vector<float> passband_;
    double crash_sigma_ = 0.0;
    double carrier_amplitude_ = 0.0;
};

}  // namespace demo
