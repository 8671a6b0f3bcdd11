#include "platform/signal/demo_transmitter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/signal/test_chart.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace demo {

namespace {

constexpr float AMPLITUDE = 0.5f;  // -6 dB of full scale, headroom for the noise
constexpr double NOISE_BAND_HZ = 3000.0;
constexpr uint64_t NOISE_SEED = 0x5A454C4B4F524131ull;
// A phasing line is 20 cells: its white pulse, then black. The phasing opens
// with the black of a line, so each unit of 20 cells ends with a pulse: every
// pulse ends where a chart line would start, and the last one where the
// chart's first line does, as stations send it.
constexpr unsigned PHASING_CELLS_PER_LINE = 20;
constexpr int32_t PER_MILLION = 1000000;

uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Two independent standard normal values for each pair of samples (the polar
// method on hashes of the pair's number and the attempt), so any sample's
// noise is known on its own. Single precision is plenty for noise.
std::array<float, 2> gaussian_pair(uint64_t pair) {
    constexpr float TWO_TO_MINUS_31 = 1.0f / 2147483648.0f;
    constexpr uint64_t ATTEMPTS = 256;  // each succeeds with probability pi / 4
    for (uint64_t attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const uint64_t bits = splitmix64(NOISE_SEED ^ (pair * ATTEMPTS + attempt));
        const float u = static_cast<float>(bits >> 32) * TWO_TO_MINUS_31 - 1.0f;
        const float v = static_cast<float>(bits & 0xFFFFFFFFu) * TWO_TO_MINUS_31 - 1.0f;
        const float squared = u * u + v * v;
        if (squared > 0.0f && squared < 1.0f) {
            const float scale = std::sqrt(-2.0f * std::log(squared) / squared);
            return {u * scale, v * scale};
        }
    }
    return {0.0f, 0.0f};
}

double fraction_of(double cycles) { return cycles - std::floor(cycles); }

// sin(2 pi phase) for a phase in [0, 1), from a table with straight
// interpolation: within 3e-7 of the true value, far cheaper than sin itself.
constexpr size_t SINE_TABLE_STEPS = 4096;

float sine_of_phase(double phase) {
    static const std::vector<float> table = [] {
        std::vector<float> values(SINE_TABLE_STEPS + 1);
        for (size_t i = 0; i <= SINE_TABLE_STEPS; ++i) {
            values[i] = static_cast<float>(std::sin(2 * std::numbers::pi * static_cast<double>(i) / SINE_TABLE_STEPS));
        }
        return values;
    }();
    const double scaled = phase * SINE_TABLE_STEPS;
    const auto index = std::min(static_cast<size_t>(scaled), SINE_TABLE_STEPS - 1);
    const auto between = static_cast<float>(scaled - static_cast<double>(index));
    return table[index] + between * (table[index + 1] - table[index]);
}

}  // namespace

bool is_demo_lpm(unsigned lpm) { return lpm == 60 || lpm == 90 || lpm == 120 || lpm == 180 || lpm == 240; }

double gray_frequency_hz(uint8_t gray) { return BLACK_HZ + (WHITE_HZ - BLACK_HZ) * gray / CHART_WHITE; }


DemoTransmitter::DemoTransmitter(uint16_t lpm, std::optional<double> snr_db, int32_t clock_ppm)
    : lpm_(is_demo_lpm(lpm) ? lpm : DEMO_DEFAULT_LPM), chart_(draw_test_chart(lpm_)) {
    const uint64_t rate = DEMO_SAMPLE_RATE_HZ;
    const uint64_t chart_seconds = static_cast<uint64_t>(CHART_LINES) * 60 / lpm_;
    struct PartTiming {
        DemoPart part;
        uint64_t seconds;
        uint64_t cells_num;  // cells a second, as a fraction
        uint64_t cells_den;
        uint64_t cells_per_unit;
    };
    // Lines last 60 / lpm s exactly: 20 phasing cells or 640 chart cells a line.
    const PartTiming parts[] = {
        {DemoPart::start_tone, START_TONE_SECONDS, 2 * START_TONE_HZ, 1, 2 * START_TONE_HZ},
        {DemoPart::phasing, PHASING_SECONDS, PHASING_CELLS_PER_LINE * lpm_, 60, PHASING_CELLS_PER_LINE},
        {DemoPart::chart, chart_seconds, static_cast<uint64_t>(CHART_WIDTH) * lpm_, 60, CHART_WIDTH},
        {DemoPart::stop_tone, STOP_TONE_SECONDS, 2 * STOP_TONE_HZ, 1, 2 * STOP_TONE_HZ},
        {DemoPart::black, BLACK_SECONDS, 1, 1, 1},
    };
    const auto ppm = std::clamp(clock_ppm, -DEMO_CLOCK_PPM_LIMIT, DEMO_CLOCK_PPM_LIMIT);
    const auto clock_num = static_cast<uint64_t>(PER_MILLION + ppm);
    uint64_t start = 0;
    for (const PartTiming& part : parts) {
        const uint64_t cells = part.seconds * part.cells_num / part.cells_den;
        const uint64_t cells_num = part.cells_num * clock_num;
        const uint64_t cells_den = part.cells_den * PER_MILLION;
        // A part ends where its last cell does: every sample of it falls in one of its cells.
        const uint64_t samples = (cells * cells_den * rate + cells_num - 1) / cells_num;
        const DemoSegment segment{part.part, start, start + samples};
        segments_.push_back(segment);
        plans_.push_back({segment, cells_num, cells_den, part.cells_per_unit, unit_count_});
        unit_count_ += cells / part.cells_per_unit;
        start = segment.end_sample;
    }
    unit_phases_.push_back(0.0);
    if (snr_db) {
        const double signal_power = AMPLITUDE * AMPLITUDE / 2.0;
        const double noise_power_in_band = signal_power / std::pow(10.0, *snr_db / 10.0);
        noise_sigma_ = static_cast<float>(std::sqrt(noise_power_in_band * DEMO_SAMPLE_RATE_HZ / (2.0 * NOISE_BAND_HZ)));
    }
}

Ticks DemoTransmitter::tick_of(uint64_t sample) const { return tick_of_sample(sample, DEMO_SAMPLE_RATE_HZ); }

uint64_t DemoTransmitter::sample_at(Ticks t) const { return first_sample_at(t, DEMO_SAMPLE_RATE_HZ); }

Ticks DemoTransmitter::transmission_end_after(Ticks t) const {
    const uint64_t sample = t * DEMO_SAMPLE_RATE_HZ / PIT_CLOCK;  // the sample playing at t
    return tick_of((sample / transmission_samples() + 1) * transmission_samples());
}

const DemoTransmitter::Plan& DemoTransmitter::plan_of(uint64_t position) const {
    for (const Plan& plan : plans_) {
        if (position < plan.segment.end_sample) {
            return plan;
        }
    }
    return plans_.back();
}

uint64_t DemoTransmitter::cell_of(const Plan& plan, uint64_t position) const {
    return (position - plan.segment.start_sample) * plan.cells_num / (plan.cells_den * DEMO_SAMPLE_RATE_HZ);
}

// The first sample at or after the cell's start time.
uint64_t DemoTransmitter::cell_start(const Plan& plan, uint64_t cell) const {
    const uint64_t scaled = cell * plan.cells_den * DEMO_SAMPLE_RATE_HZ;
    return plan.segment.start_sample + (scaled + plan.cells_num - 1) / plan.cells_num;
}

double DemoTransmitter::cell_frequency_hz(const Plan& plan, uint64_t cell) const {
    switch (plan.segment.part) {
    case DemoPart::start_tone:
    case DemoPart::stop_tone:
        return cell % 2 == 0 ? BLACK_HZ : WHITE_HZ;
    case DemoPart::phasing:
        return cell % PHASING_CELLS_PER_LINE == PHASING_CELLS_PER_LINE - 1 ? WHITE_HZ : BLACK_HZ;
    case DemoPart::chart:
        return gray_frequency_hz(chart_[cell]);
    case DemoPart::black:
        break;
    }
    return BLACK_HZ;
}

DemoTransmitter::Run DemoTransmitter::run_at(uint64_t position) const {
    const Plan& plan = plan_of(position);
    const uint64_t cell = cell_of(plan, position);
    const double frequency_hz = cell_frequency_hz(plan, cell);
    return {cell_start(plan, cell), cell_start(plan, cell + 1), frequency_hz, frequency_hz / DEMO_SAMPLE_RATE_HZ};
}

double DemoTransmitter::run_cycles(const Run& run) {
    return static_cast<double>(run.end_sample - run.start_sample) * run.cycles_per_sample;
}

double DemoTransmitter::unit_phase(size_t unit) {
    while (unit_phases_.size() <= unit) {
        const size_t done = unit_phases_.size() - 1;
        const auto plan = std::find_if(plans_.rbegin(), plans_.rend(),
                                       [done](const Plan& p) { return p.first_unit <= done; });
        const uint64_t first_cell = (done - plan->first_unit) * plan->cells_per_unit;
        const uint64_t end = cell_start(*plan, first_cell + plan->cells_per_unit);
        double cycles = unit_phases_.back();
        for (uint64_t position = cell_start(*plan, first_cell); position < end;) {
            const Run run = run_at(position);
            cycles += run_cycles(run);
            position = run.end_sample;
        }
        unit_phases_.push_back(fraction_of(cycles));
    }
    return unit_phases_[unit];
}

// Each transmission begins where the one before left the phase, so the
// broadcast is phase-continuous from one transmission to the next.
double DemoTransmitter::transmission_phase(uint64_t transmission) {
    if (transmission == 0) {
        return 0.0;
    }
    return fraction_of(static_cast<double>(transmission) * unit_phase(unit_count_));
}

double DemoTransmitter::frequency_hz(uint64_t sample) const {
    return run_at(sample % transmission_samples()).frequency_hz;
}

void DemoTransmitter::render(uint64_t first, std::span<float> out) {
    render_tone(first, out);
    if (noise_sigma_ > 0.0) {
        add_noise(first, out);
    }
}

DemoTransmitter::Cursor DemoTransmitter::seek(uint64_t sample) {
    const uint64_t length = transmission_samples();
    const uint64_t position = sample % length;
    const Plan& plan = plan_of(position);
    const uint64_t unit_in_plan = cell_of(plan, position) / plan.cells_per_unit;
    Cursor cursor{sample,
                  position,
                  cell_start(plan, (unit_in_plan + 1) * plan.cells_per_unit),
                  transmission_phase(sample / length),
                  unit_phase(plan.first_unit + unit_in_plan),
                  run_at(cell_start(plan, unit_in_plan * plan.cells_per_unit))};
    while (cursor.run.end_sample <= position) {
        cursor.cycles += run_cycles(cursor.run);
        cursor.run = run_at(cursor.run.end_sample);
    }
    return cursor;
}

// Continuous-phase FM: the phase of a sample is the phase at the start of its
// unit plus every run since, always summed the same way, so a stretch rendered
// on its own matches the same stretch rendered as part of a longer one.
void DemoTransmitter::render_tone(uint64_t first, std::span<float> out) {
    Cursor cursor = cursor_ && cursor_->sample == first ? *cursor_ : seek(first);
    for (float& value : out) {
        if (cursor.position == cursor.unit_end) {
            cursor = seek(cursor.sample);
        } else if (cursor.position == cursor.run.end_sample) {
            cursor.cycles += run_cycles(cursor.run);
            cursor.run = run_at(cursor.position);
        }
        const double into_run = static_cast<double>(cursor.position - cursor.run.start_sample) * cursor.run.cycles_per_sample;
        const double phase = fraction_of(cursor.start_phase + cursor.cycles + into_run);
        value = AMPLITUDE * sine_of_phase(phase);
        ++cursor.position;
        ++cursor.sample;
    }
    cursor_ = cursor;
}

void DemoTransmitter::add_noise(uint64_t first, std::span<float> out) const {
    std::array<float, 2> pair{};
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t sample = first + i;
        if (i == 0 || sample % 2 == 0) {
            pair = gaussian_pair(sample / 2);
        }
        out[i] += noise_sigma_ * pair[sample % 2];
    }
}

}  // namespace demo
