#include "platform/signal/demo_transmitter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "platform/signal/test_chart.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace demo {

namespace {

constexpr float AMPLITUDE = 0.5f;  // -6 dB of full scale, headroom for the noise
constexpr double NOISE_BAND_HZ = 3000.0;
constexpr double DB_PER_AMPLITUDE_DECADE = 20.0;
constexpr uint64_t CRASH_NOISE_SALT = 0x3C6EF372FE94F82Bull;
// A phasing line is 20 cells: its white pulse, then black. The phasing opens
// with the black of a line, so each unit of 20 cells ends with a pulse: every
// pulse ends where a chart line would start, and the last one where the
// chart's first line does, as stations send it.
constexpr unsigned PHASING_CELLS_PER_LINE = 20;
// The black pause is sent in cells of a millisecond, so that any length of it ends on a cell.
constexpr uint64_t BLACK_CELLS_PER_SECOND = 1000;
// The clock error is kept in parts per billion: a fraction of a ppm is a clock error too.
constexpr int64_t PER_BILLION = 1000000000;
constexpr double BILLIONTHS_PER_MILLIONTH = 1000.0;
constexpr unsigned GRAY_WHITE = 255;
constexpr uint16_t SECONDS_PER_MINUTE = 60;

// Cell times are exact fractions whose terms outgrow 64 bits on long transmissions.
__extension__ typedef unsigned __int128 Wide;

// Neighbouring inputs give unrelated outputs, which lets consecutive pair and attempt numbers
// serve as a random source without stored state. The multiplications are meant to wrap at 64 bits.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Two independent standard normal values for each pair of samples (the polar
// method on hashes of the pair's number and the attempt), so any sample's
// noise is known on its own. Single precision is plenty for noise.
std::array<float, 2> gaussian_pair(uint64_t seed, uint64_t pair) {
    constexpr float TWO_TO_MINUS_31 = 1.0f / 2147483648.0f;
    constexpr uint64_t ATTEMPTS = 256;  // each succeeds with probability pi / 4
    for (uint64_t attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // Multiplying by ATTEMPTS leaves room for the attempt number: pair 3 uses 768 to 1023 and
        // pair 4 starts at 1024, so pairs never share a hash input.
        const uint64_t bits = splitmix64(seed ^ (pair * ATTEMPTS + attempt));
        // The upper 32 bits become a number from -1 to 1: 0 gives -1 and 0x80000000 gives 0. The
        // lower 32 bits do the same for v.
        const float u = static_cast<float>(bits >> 32) * TWO_TO_MINUS_31 - 1.0f;
        const float v = static_cast<float>(bits & 0xFFFFFFFFu) * TWO_TO_MINUS_31 - 1.0f;
        const float squared = u * u + v * v;
        // Points outside the unit circle are thrown away, which the polar method needs for a
        // normal distribution. Zero is excluded because the next line takes its logarithm and
        // divides by it.
        if (squared > 0.0f && squared < 1.0f) {
            const float scale = std::sqrt(-2.0f * std::log(squared) / squared);
            return {u * scale, v * scale};
        }
    }
    // Reached only if all 256 attempts miss the circle, which is vanishingly unlikely; the bound
    // on attempts keeps the loop finite and the result still depends on the pair alone.
    return {0.0f, 0.0f};
}

double fraction_of(double cycles) { return cycles - std::floor(cycles); }

// sin(2 pi phase) for a phase in [0, 1), from a table with straight
// interpolation: within 3e-7 of the true value, far cheaper than sin itself.
constexpr size_t SINE_TABLE_STEPS = 4096;

// The table has one entry more than its steps, so index + 1 exists for the last step too. A phase
// of 0.25 scales to 1024 exactly and gives entry 1024, which is 1. The table is built on the first
// call and shared afterwards.
float sine_of_phase(double phase) {
    static const std::vector<float> table = [] {
        std::vector<float> values(SINE_TABLE_STEPS + 1);
        for (size_t i = 0; i <= SINE_TABLE_STEPS; ++i) {
            values[i] = static_cast<float>(std::sin(2 * std::numbers::pi * static_cast<double>(i) / SINE_TABLE_STEPS));
        }
        return values;
    }();
    const double scaled = phase * SINE_TABLE_STEPS;
    // The cap keeps index + 1 inside the table should a phase round up to 1.
    const auto index = std::min(static_cast<size_t>(scaled), SINE_TABLE_STEPS - 1);
    const auto between = static_cast<float>(scaled - static_cast<double>(index));
    return table[index] + between * (table[index + 1] - table[index]);
}

// Rounds up, so that a cell starts on the first sample not earlier than its exact time. The
// denominator must not be 0; the clock limits and the fixed rates see to that.
uint64_t ceil_div(Wide num, Wide den) { return static_cast<uint64_t>((num + den - 1) / den); }

// A length in seconds as a count of cells: none for a negative or unknown length.
uint64_t cells_in(double seconds, double cells_per_second) {
    return seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * cells_per_second)) : 0;
}

bool is_gap(DemoPart part) { return part == DemoPart::noise || part == DemoPart::zeros; }

// A frequency the sample rate can carry.
bool is_tone(double hz, uint32_t sample_rate_hz) { return hz > 0 && hz < sample_rate_hz / 2.0; }

// Negative seconds pass: they point before the start of the part, and position_of clamps the
// result to the transmission.
bool is_moment(const Moment& moment) { return !is_gap(moment.part) && std::isfinite(moment.seconds); }

// NaN fails the first comparison and infinity the second test, so both count as no length.
bool is_length(double seconds) { return seconds >= 0 && std::isfinite(seconds); }

double length_or_none(double seconds) { return is_length(seconds) ? seconds : 0.0; }

Transmission sanitised(Transmission t) {
    if (!is_demo_lpm(t.lpm)) {
        t.lpm = DEMO_DEFAULT_LPM;
    }
    if (t.ioc != IOC_288) {
        t.ioc = IOC_576;
    }
    t.sample_rate_hz = std::max(t.sample_rate_hz, LOWEST_SAMPLE_RATE_HZ);
    t.clock_ppm = std::isfinite(t.clock_ppm) ? std::clamp(t.clock_ppm, -1.0 * DEMO_CLOCK_PPM_LIMIT, 1.0 * DEMO_CLOCK_PPM_LIMIT) : 0.0;
    for (double* seconds : {&t.start_tone_seconds, &t.phasing_seconds, &t.stop_tone_seconds, &t.black_seconds}) {
        *seconds = length_or_none(*seconds);
    }
    if (t.picture.width <= 0 || t.picture.lines <= 0) {
        t.picture = {1, 1, {}};
    }
    t.picture.grays.resize(static_cast<size_t>(t.picture.width) * static_cast<size_t>(t.picture.lines), GRAY_WHITE);
    if (t.lines <= 0) {
        t.lines = t.picture.lines;
    }
    if (!is_moment(t.begin)) {
        t.begin = {};
    }
    if (t.end && !is_moment(*t.end)) {
        t.end.reset();
    }
    if (!is_tone(t.black_hz, t.sample_rate_hz) || !is_tone(t.white_hz, t.sample_rate_hz)) {
        t.black_hz = BLACK_HZ;
        t.white_hz = WHITE_HZ;
    }
    if (!channel_fault(t.channel, t.sample_rate_hz).empty()) {
        t.channel = {};
    }
    return t;
}

}  // namespace

bool is_demo_lpm(unsigned lpm) { return lpm == 60 || lpm == 90 || lpm == 120 || lpm == 180 || lpm == 240; }

// Works from the demo's constants; a transmission with its own black_hz and white_hz is described
// by cell_frequency_hz instead.
double gray_frequency_hz(uint8_t gray) { return BLACK_HZ + (WHITE_HZ - BLACK_HZ) * gray / CHART_WHITE; }

std::string transmission_fault(const Transmission& t) {
    const size_t pixels = static_cast<size_t>(std::max(t.picture.width, 0)) * static_cast<size_t>(std::max(t.picture.lines, 0));
    if (t.picture.width <= 0 || t.picture.lines <= 0 || t.picture.grays.size() != pixels) {
        return "the picture needs width x lines grays";
    }
    if (!is_demo_lpm(t.lpm)) {
        return "the speed must be 60, 90, 120, 180 or 240 lpm";
    }
    if (t.ioc != IOC_576 && t.ioc != IOC_288) {
        return "the index of cooperation must be 576 or 288";
    }
    if (t.sample_rate_hz < LOWEST_SAMPLE_RATE_HZ) {
        return "the sample rate must be at least 7000 Hz";
    }
    if (!is_tone(t.black_hz, t.sample_rate_hz) || !is_tone(t.white_hz, t.sample_rate_hz)) {
        return "black and white must lie between 0 Hz and half the sample rate";
    }
    if (!(std::abs(t.clock_ppm) <= DEMO_CLOCK_PPM_LIMIT)) {
        return "the clock error must be within 10000 ppm";
    }
    for (const double seconds : {t.start_tone_seconds, t.phasing_seconds, t.stop_tone_seconds, t.black_seconds}) {
        if (!is_length(seconds)) {
            return "a length must be 0 s or more";
        }
    }
    for (const std::vector<Gap>* gaps : {&t.before, &t.after}) {
        for (const Gap& gap : *gaps) {
            if (!is_gap(gap.kind) || !is_length(gap.seconds)) {
                return "a gap is noise or zeros, 0 s or more";
            }
        }
    }
    if (!is_moment(t.begin) || !is_moment(t.end.value_or(Moment{}))) {
        return "a moment lies in a part of the transmission";
    }
    return channel_fault(t.channel, t.sample_rate_hz);
}

Transmission demo_transmission(uint16_t lines_per_minute, std::optional<double> snr_db, int32_t clock_ppm) {
    Transmission t;
    // The speed is settled before the chart is drawn, because the drawing takes the speed as its
    // argument.
    t.lpm = is_demo_lpm(lines_per_minute) ? lines_per_minute : DEMO_DEFAULT_LPM;
    t.picture = {CHART_WIDTH, CHART_LINES, draw_test_chart(t.lpm)};
    t.black_seconds = BLACK_SECONDS;
    t.clock_ppm = clock_ppm;
    t.snr_db = snr_db;
    t.repeat = true;
    return t;
}

DemoTransmitter::DemoTransmitter(uint16_t lpm, std::optional<double> snr_db, int32_t clock_ppm)
    : DemoTransmitter(demo_transmission(lpm, snr_db, clock_ppm)) {}

DemoTransmitter::DemoTransmitter(Transmission transmission) {
    const Transmission t = sanitised(std::move(transmission));
    lpm_ = t.lpm;
    rate_ = t.sample_rate_hz;
    start_tone_hz_ = t.ioc == IOC_288 ? START_TONE_288_HZ : START_TONE_HZ;
    black_hz_ = t.black_hz;
    white_hz_ = t.white_hz;
    noise_seed_ = t.noise_seed;
    repeat_ = t.repeat;
    clock_num_ = static_cast<uint64_t>(PER_BILLION + std::llround(t.clock_ppm * BILLIONTHS_PER_MILLIONTH));
    if (t.snr_db) {
        noise_sigma_ = noise_sigma_of(*t.snr_db);
    }
    picture_ = t.picture;
    channel_ = t.channel;
    if (!is_clear(channel_)) {
        if (channel_.fading) {
            paths_ = {fading_path(channel_.fading->spread_hz, noise_seed_, 0),
                      fading_path(channel_.fading->spread_hz, noise_seed_, 1)};
            delay_samples_ = delay_samples(*channel_.fading, rate_);
        }
        if (channel_.carrier) {
            carrier_amplitude_ = AMPLITUDE * std::pow(10.0, channel_.carrier->level_db / DB_PER_AMPLITUDE_DECADE);
        }
        if (channel_.crashes) {
            crash_sigma_ = noise_sigma_of(-channel_.crashes->level_db);
        }
        passband_ = passband_taps(rate_);
    }
    plan_parts(t);
    lay_out_recording(t);
    unit_phases_.push_back(0.0);
}

void DemoTransmitter::plan_parts(const Transmission& t) {
    struct PartTiming {
        DemoPart part;
        uint64_t cells;
        uint64_t cells_num;  // cells a second, as a fraction
        uint64_t cells_den;
        uint64_t cells_per_unit;
    };
    const uint64_t start_cells_per_second = 2 * start_tone_hz_;
    const uint64_t stop_cells_per_second = 2 * STOP_TONE_HZ;
    const uint64_t phasing_lines = cells_in(t.phasing_seconds, t.lpm / double{SECONDS_PER_MINUTE});
    const auto width = static_cast<uint64_t>(t.picture.width);
    // Lines last 60 / lpm s exactly: 20 phasing cells or `width` chart cells a line.
    const PartTiming parts[] = {
        {DemoPart::start_tone, cells_in(t.start_tone_seconds, static_cast<double>(start_cells_per_second)),
         start_cells_per_second, 1, start_cells_per_second},
        {DemoPart::phasing, phasing_lines * PHASING_CELLS_PER_LINE, uint64_t{PHASING_CELLS_PER_LINE} * t.lpm,
         SECONDS_PER_MINUTE, PHASING_CELLS_PER_LINE},
        {DemoPart::chart, static_cast<uint64_t>(t.lines) * width, width * t.lpm, SECONDS_PER_MINUTE, width},
        {DemoPart::stop_tone, cells_in(t.stop_tone_seconds, static_cast<double>(stop_cells_per_second)),
         stop_cells_per_second, 1, stop_cells_per_second},
        {DemoPart::black, cells_in(t.black_seconds, BLACK_CELLS_PER_SECOND), BLACK_CELLS_PER_SECOND, 1,
         BLACK_CELLS_PER_SECOND},
    };
    uint64_t start = 0;
    for (const PartTiming& part : parts) {
        const uint64_t cells_num = part.cells_num * clock_num_;
        const uint64_t cells_den = part.cells_den * PER_BILLION;
        // A part ends where its last cell does: every sample of it falls in one of its cells.
        const uint64_t samples = ceil_div(Wide{part.cells} * cells_den * rate_, cells_num);
        const DemoSegment segment{part.part, start, start + samples};
        segments_.push_back(segment);
        plans_.push_back({segment, part.cells, cells_num, cells_den, part.cells_per_unit, unit_count_});
        unit_count_ += (part.cells + part.cells_per_unit - 1) / part.cells_per_unit;
        start = segment.end_sample;
    }
}

// The ratio holds within the 3 kHz band, but white noise fills everything up to half the sample
// rate, so its power is scaled up by that proportion. At 20 dB and 11025 Hz, 0.125 of signal power
// gives 0.00125 in the band, 0.0023 in all, and a sigma of about 0.048.
float DemoTransmitter::noise_sigma_of(double snr_db) const {
    const double signal_power = AMPLITUDE * AMPLITUDE / 2.0;
    const double noise_power_in_band = signal_power / std::pow(10.0, snr_db / 10.0);
    return static_cast<float>(std::sqrt(noise_power_in_band * rate_ / (2.0 * NOISE_BAND_HZ)));
}

uint64_t DemoTransmitter::position_of(const Moment& moment) const {
    const auto segment = std::find_if(segments_.begin(), segments_.end(),
                                      [&](const DemoSegment& s) { return s.part == moment.part; });
    const double start = segment == segments_.end() ? 0.0 : static_cast<double>(segment->start_sample);
    // The first sample at or after the moment; one that falls on a sample is that sample.
    constexpr double ON_A_SAMPLE = 1e-6;
    // Station seconds become listener samples, so a fast clock reaches the moment earlier. Without
    // clock error, 2 s into the phasing after a 5 s start tone is 55125 + 22050 = 77175.
    const double samples = moment.seconds * rate_ * static_cast<double>(PER_BILLION) / static_cast<double>(clock_num_);
    const double position = std::ceil(start + samples - ON_A_SAMPLE);
    return static_cast<uint64_t>(std::clamp(position, 0.0, static_cast<double>(transmission_samples())));
}

// Builds stretches_ without holes or overlaps, from sample 0 to recording_samples_; stretch_of
// relies on that. Stretches without samples are left out.
void DemoTransmitter::lay_out_recording(const Transmission& t) {
    uint64_t at = 0;
    const auto add_gaps = [&](const std::vector<Gap>& gaps) {
        for (const Gap& gap : gaps) {
            const uint64_t samples = cells_in(gap.seconds, rate_);
            const bool noise = gap.kind == DemoPart::noise;
            const double snr_db = gap.snr_db.value_or(t.snr_db.value_or(GAP_NOISE_SNR_DB));
            if (samples > 0) {
                stretches_.push_back({{noise ? DemoPart::noise : DemoPart::zeros, at, at + samples},
                                      noise ? noise_sigma_of(snr_db) : 0.0f});
            }
            at += samples;
        }
    };
    add_gaps(t.before);
    const uint64_t begin = position_of(t.begin);
    // An end before the beginning counts as the beginning, so the transmission adds no samples and
    // the unsigned subtractions below can't wrap.
    const uint64_t end = std::max(begin, t.end ? position_of(*t.end) : transmission_samples());
    // Added to a recording sample, this gives the transmission position. After 220500 samples of
    // gap and a begin at 77175 it is -143325, so sample 220500 maps to 77175. It is signed because
    // either side can be larger.
    position_offset_ = static_cast<int64_t>(begin) - static_cast<int64_t>(at);
    for (const DemoSegment& segment : segments_) {
        const uint64_t from = std::max(segment.start_sample, begin);
        const uint64_t until = std::min(segment.end_sample, end);
        if (from < until) {
            stretches_.push_back({{segment.part, from - begin + at, until - begin + at}, noise_sigma_});
        }
    }
    at += end - begin;
    add_gaps(t.after);
    recording_samples_ = at;
    for (const Stretch& stretch : stretches_) {
        recording_.push_back(stretch.segment);
    }
}

double DemoTransmitter::line_start_sample(int line) const {
    // Indexing by the enum works because plan_parts adds the parts in the order of DemoPart, empty
    // ones included. Changing one order means changing the other.
    const Plan& chart = plans_[static_cast<size_t>(DemoPart::chart)];
    const auto cells = static_cast<long double>(line) * static_cast<long double>(picture_.width);
    const long double into = cells * chart.cells_den * rate_ / chart.cells_num;
    // The result is negative for a line that was sent before the recording begins.
    return static_cast<double>(static_cast<long double>(chart.segment.start_sample) + into - position_offset_);
}

double DemoTransmitter::line_samples() const {
    // At 11025 Hz and 120 lpm with an exact clock this is 5512.5 samples.
    return rate_ * double{SECONDS_PER_MINUTE} / lpm_ * static_cast<double>(PER_BILLION) / static_cast<double>(clock_num_);
}

Ticks DemoTransmitter::tick_of(uint64_t sample) const { return tick_of_sample(sample, rate_); }

uint64_t DemoTransmitter::sample_at(Ticks t) const { return first_sample_at(t, rate_); }

// A time exactly on a boundary belongs to the recording that starts there: with a length of 100,
// sample 250 gives 300 and sample 300 gives 400. The minimum length of 1 avoids dividing by 0 for
// an empty recording.
Ticks DemoTransmitter::transmission_end_after(Ticks t) const {
    const uint64_t sample = t * rate_ / PIT_CLOCK;  // the sample playing at t
    const uint64_t length = std::max<uint64_t>(recording_samples_, 1);
    return tick_of((sample / length + 1) * length);
}

// Empty parts are passed over, since their end is no later than the position they start at. A
// position at or past the end gets the last plan.
const DemoTransmitter::Plan& DemoTransmitter::plan_of(uint64_t position) const {
    for (const Plan& plan : plans_) {
        if (position < plan.segment.end_sample) {
            return plan;
        }
    }
    return plans_.back();
}

// The inverse of cell_start, rounding down where that rounds up. A start tone cell at 11025 Hz
// lasts 18.375 samples, so cell 1 starts at sample 19: sample 18 gives cell 0 and sample 19 gives
// cell 1. The position must not lie before the plan's start, as the subtraction is unsigned.
uint64_t DemoTransmitter::cell_of(const Plan& plan, uint64_t position) const {
    return static_cast<uint64_t>(Wide{position - plan.segment.start_sample} * plan.cells_num /
                                 (Wide{plan.cells_den} * rate_));
}

// Where a cell starts, exactly; a cell past the part's last starts where the part ends.
DemoTransmitter::CellEdge DemoTransmitter::cell_edge(const Plan& plan, uint64_t cell) const {
    if (cell >= plan.cells) {
        return {plan.segment.end_sample - plan.segment.start_sample, 0.0};
    }
    const Wide scaled = Wide{cell} * plan.cells_den * rate_;
    return {static_cast<uint64_t>(scaled / plan.cells_num),
            static_cast<double>(static_cast<uint64_t>(scaled % plan.cells_num)) / static_cast<double>(plan.cells_num)};
}

// The first sample at or after the cell's start.
uint64_t DemoTransmitter::cell_start(const Plan& plan, uint64_t cell) const {
    const CellEdge edge = cell_edge(plan, cell);
    return plan.segment.start_sample + edge.whole + (edge.fraction > 0.0 ? 1 : 0);
}

// A part's last unit may be short: it ends with the part.
uint64_t DemoTransmitter::unit_end(const Plan& plan, uint64_t unit_in_plan) const {
    return std::min(cell_start(plan, (unit_in_plan + 1) * plan.cells_per_unit), plan.segment.end_sample);
}

double DemoTransmitter::cell_frequency_hz(const Plan& plan, uint64_t cell) const {
    switch (plan.segment.part) {
    case DemoPart::start_tone:
    case DemoPart::stop_tone:
        return cell % 2 == 0 ? black_hz_ : white_hz_;
    case DemoPart::phasing:
        return cell % PHASING_CELLS_PER_LINE == PHASING_CELLS_PER_LINE - 1 ? white_hz_ : black_hz_;
    case DemoPart::chart: {
        const auto width = static_cast<uint64_t>(picture_.width);
        const uint64_t row = cell / width % static_cast<uint64_t>(picture_.lines);
        return black_hz_ + (white_hz_ - black_hz_) * picture_.grays[row * width + cell % width] / GRAY_WHITE;
    }
    case DemoPart::black:
    case DemoPart::noise:
    case DemoPart::zeros:
        break;
    }
    return black_hz_;
}

DemoTransmitter::Run DemoTransmitter::run_of(size_t plan_index, uint64_t cell, CellEdge start) const {
    const Plan& plan = plans_[plan_index];
    const CellEdge end = cell_edge(plan, cell + 1);
    const uint64_t first = plan.segment.start_sample;
    const double frequency_hz = cell_frequency_hz(plan, cell);
    return {first + start.whole + (start.fraction > 0.0 ? 1 : 0),
            first + end.whole + (end.fraction > 0.0 ? 1 : 0),
            start.fraction > 0.0 ? 1.0 - start.fraction : 0.0,
            static_cast<double>(end.whole - start.whole) + (end.fraction - start.fraction),
            frequency_hz,
            frequency_hz / rate_,
            plan_index,
            cell,
            end};
}

// The cell after a run's, in the same part.
DemoTransmitter::Run DemoTransmitter::next_run(const Run& run) const { return run_of(run.plan, run.cell + 1, run.end); }

DemoTransmitter::Run DemoTransmitter::run_at(uint64_t position) const {
    const Plan& plan = plan_of(position);
    const uint64_t cell = cell_of(plan, position);
    return run_of(static_cast<size_t>(&plan - plans_.data()), cell, cell_edge(plan, cell));
}

double DemoTransmitter::run_cycles(const Run& run) {
    return run.length_samples * run.cycles_per_sample;
}

double DemoTransmitter::unit_phase(size_t unit) {
    while (unit_phases_.size() <= unit) {
        const size_t done = unit_phases_.size() - 1;
        const auto plan = std::find_if(plans_.rbegin(), plans_.rend(),
                                       [done](const Plan& p) { return p.first_unit <= done; });
        const uint64_t first = (done - plan->first_unit) * plan->cells_per_unit;
        const uint64_t last = std::min(first + plan->cells_per_unit, plan->cells);
        double cycles = unit_phases_.back();
        Run run = run_of(static_cast<size_t>(&*plan - plans_.data()), first, cell_edge(*plan, first));
        for (uint64_t cell = first; cell < last; ++cell) {
            cycles += run_cycles(run);
            if (cell + 1 < last) {
                run = next_run(run);
            }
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
    // unit_phase(unit_count_) is the phase at the end of the whole transmission, and asking for it
    // fills the list completely. If that is 0.3, transmission 4 begins at the fraction of 1.2,
    // which is 0.2.
    return fraction_of(static_cast<double>(transmission) * unit_phase(unit_count_));
}

// Finds the first stretch that ends after the sample. The sample must be below recording_samples_,
// or there is no stretch to return.
const DemoTransmitter::Stretch& DemoTransmitter::stretch_of(uint64_t at) const {
    const auto stretch = std::upper_bound(stretches_.begin(), stretches_.end(), at,
                                          [](uint64_t sample, const Stretch& s) { return sample < s.segment.end_sample; });
    return *stretch;
}

double DemoTransmitter::frequency_hz(uint64_t sample) const {
    if (recording_samples_ == 0 || (!repeat_ && sample >= recording_samples_)) {
        return 0.0;
    }
    const uint64_t at = sample % recording_samples_;
    if (is_gap(stretch_of(at).segment.part)) {
        return 0.0;
    }
    // The mapping to a transmission position holds only outside the gaps, so they are answered
    // first.
    return run_at(static_cast<uint64_t>(static_cast<int64_t>(at) + position_offset_)).frequency_hz;
}

void DemoTransmitter::render(uint64_t first, std::span<float> out) {
    if (!is_clear(channel_)) {
        render_through_channel(first, out);
        return;
    }
    for (size_t done = 0; done < out.size();) {
        const uint64_t sample = first + done;
        std::span<float> block = out.subspan(done);
        if (recording_samples_ == 0 || (!repeat_ && sample >= recording_samples_)) {
            std::fill(block.begin(), block.end(), 0.0f);
            return;
        }
        const uint64_t at = sample % recording_samples_;
        const Stretch& stretch = stretch_of(at);
        block = block.first(static_cast<size_t>(std::min<uint64_t>(block.size(), stretch.segment.end_sample - at)));
        if (is_gap(stretch.segment.part)) {
            std::fill(block.begin(), block.end(), 0.0f);
        } else {
            phases_.resize(block.size());
            tone_phases(sample / recording_samples_, static_cast<uint64_t>(static_cast<int64_t>(at) + position_offset_),
                        phases_);
            for (size_t i = 0; i < block.size(); ++i) {
                block[i] = AMPLITUDE * sine_of_phase(phases_[i]);
            }
        }
        if (stretch.noise_sigma > 0.0f) {
            add_noise(sample, block, stretch.noise_sigma);
        }
        done += block.size();
    }
}

void DemoTransmitter::recording_phases(uint64_t first, std::span<double> phases) {
    for (size_t done = 0; done < phases.size();) {
        const uint64_t sample = first + done;
        std::span<double> block = phases.subspan(done);
        if (recording_samples_ == 0 || (!repeat_ && sample >= recording_samples_)) {
            std::fill(block.begin(), block.end(), std::nan(""));
            return;
        }
        const uint64_t at = sample % recording_samples_;
        const Stretch& stretch = stretch_of(at);
        block = block.first(static_cast<size_t>(std::min<uint64_t>(block.size(), stretch.segment.end_sample - at)));
        if (is_gap(stretch.segment.part)) {
            std::fill(block.begin(), block.end(), std::nan(""));
        } else {
            tone_phases(sample / recording_samples_, static_cast<uint64_t>(static_cast<int64_t>(at) + position_offset_),
                        block);
        }
        done += block.size();
    }
}

bool DemoTransmitter::is_silent(uint64_t sample) const {
    if (recording_samples_ == 0 || (!repeat_ && sample >= recording_samples_)) {
        return true;
    }
    return stretch_of(sample % recording_samples_).segment.part == DemoPart::zeros;
}

// Heard through the passband: each output sample is the passband's taps over
// the air's samples around it, every one a function of its own number, so a
// block needs only the passband's reach on either side of it.
void DemoTransmitter::render_through_channel(uint64_t first, std::span<float> out) {
    const size_t reach = passband_.size() / 2;
    std::vector<float> air(out.size() + 2 * reach);
    render_air(static_cast<int64_t>(first) - static_cast<int64_t>(reach), air);
    for (size_t i = 0; i < out.size(); ++i) {
        if (is_silent(first + i)) {
            out[i] = 0.0f;
            continue;
        }
        float sum = 0.0f;
        for (size_t tap = 0; tap < passband_.size(); ++tap) {
            sum += passband_[tap] * air[i + tap];
        }
        out[i] = sum;
    }
}

void DemoTransmitter::render_air(int64_t first, std::span<float> out) {
    // Samples before the first of the broadcast are silent.
    const auto before = static_cast<size_t>(std::clamp<int64_t>(-first, 0, static_cast<int64_t>(out.size())));
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(before), 0.0f);
    out = out.subspan(before);
    if (out.empty()) {
        return;
    }
    const uint64_t start = static_cast<uint64_t>(first + static_cast<int64_t>(before));
    // The phase of the second path reaches back by its delay, to silence before the broadcast.
    const uint64_t lead = std::min(start, delay_samples_);
    phases_.resize(out.size() + lead);
    recording_phases(start - lead, phases_);
    phases_.insert(phases_.begin(), static_cast<size_t>(delay_samples_ - lead), std::nan(""));
    std::vector<std::complex<double>> taps_0(paths_.empty() ? 0 : out.size());
    std::vector<std::complex<double>> taps_1(taps_0.size());
    if (!paths_.empty()) {
        taps_of(paths_[0], rate_, start, taps_0);
        taps_of(paths_[1], rate_, start, taps_1);
    }
    const auto tone = [](double phase) {
        return std::isnan(phase) ? std::complex<double>{} : std::polar(1.0, 2 * std::numbers::pi * phase);
    };
    const double path_scale = 1.0 / std::sqrt(2.0);  // two paths of equal power carry the fax's power between them
    const std::vector<Crash> crashes =
        channel_.crashes ? crashes_between(channel_.crashes->per_second, noise_seed_, rate_,
                                           start > crash_length_samples(rate_) ? start - crash_length_samples(rate_) : 0,
                                           start + out.size())
                         : std::vector<Crash>{};
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t sample = start + i;
        if (is_silent(sample)) {
            out[i] = 0.0f;
            continue;
        }
        std::complex<double> fax = tone(phases_[i + delay_samples_]);
        if (!paths_.empty()) {
            fax = path_scale * (taps_0[i] * fax + taps_1[i] * tone(phases_[i]));
        }
        if (channel_.offset_hz != 0.0) {
            fax *= std::polar(1.0, 2 * std::numbers::pi * fraction_of(static_cast<double>(sample) * channel_.offset_hz / rate_));
        }
        double value = AMPLITUDE * fax.imag();
        if (channel_.carrier) {
            value += carrier_amplitude_ *
                     std::sin(2 * std::numbers::pi * fraction_of(static_cast<double>(sample) * channel_.carrier->frequency_hz / rate_));
        }
        const float sigma = stretch_of(sample % recording_samples_).noise_sigma;
        if (sigma > 0.0f) {
            value += sigma * gaussian_pair(noise_seed_, sample / 2)[sample % 2];
        }
        double crash = 0.0;
        for (const Crash& c : crashes) {
            if (c.start_sample <= sample) {
                crash += crash_envelope(sample - c.start_sample, rate_);
            }
        }
        if (crash > 0.0) {
            value += crash_sigma_ * crash * gaussian_pair(noise_seed_ ^ CRASH_NOISE_SALT, sample / 2)[sample % 2];
        }
        out[i] = static_cast<float>(value);
    }
}

DemoTransmitter::Cursor DemoTransmitter::seek(uint64_t transmission, uint64_t position) {
    const Plan& plan = plan_of(position);
    const uint64_t unit_in_plan = cell_of(plan, position) / plan.cells_per_unit;
    const uint64_t first = unit_in_plan * plan.cells_per_unit;
    Cursor cursor{transmission,
                  position,
                  unit_end(plan, unit_in_plan),
                  transmission_phase(transmission),
                  unit_phase(plan.first_unit + unit_in_plan),
                  run_of(static_cast<size_t>(&plan - plans_.data()), first, cell_edge(plan, first))};
    while (cursor.run.end_sample <= position) {
        cursor.cycles += run_cycles(cursor.run);
        cursor.run = next_run(cursor.run);
    }
    return cursor;
}

// Continuous-phase FM with each step at its exact instant: the phase of a
// sample is the phase at the exact start of its unit, plus every whole cell
// since, plus its own cell's frequency over the time from the cell's start to
// the sample (a cell shorter than a sample adds its cycles all the same). It
// is always summed the same way, so a stretch rendered on its own matches the
// same stretch rendered as part of a longer one.
void DemoTransmitter::tone_phases(uint64_t transmission, uint64_t position, std::span<double> phases) {
    const bool carries_on = cursor_ && cursor_->transmission == transmission && cursor_->position == position;
    Cursor cursor = carries_on ? *cursor_ : seek(transmission, position);
    for (double& phase : phases) {
        if (cursor.position == cursor.unit_end) {
            cursor = seek(transmission, cursor.position);
        } else {
            while (cursor.position >= cursor.run.end_sample) {
                cursor.cycles += run_cycles(cursor.run);
                cursor.run = next_run(cursor.run);
            }
        }
        const double into_run =
            (static_cast<double>(cursor.position - cursor.run.start_sample) + cursor.run.lead_samples) * cursor.run.cycles_per_sample;
        phase = fraction_of(cursor.start_phase + cursor.cycles + into_run);
        ++cursor.position;
    }
    cursor_ = cursor;
}

void DemoTransmitter::add_noise(uint64_t first, std::span<float> out, float sigma) const {
    std::array<float, 2> pair{};
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t sample = first + i;
        // The pair is also fetched for the first sample, which may be odd: starting at 7 takes the
        // second value of pair 3, then 8 opens pair 4. Blocks cut at any sample therefore get the
        // same noise.
        if (i == 0 || sample % 2 == 0) {
            pair = gaussian_pair(noise_seed_, sample / 2);
        }
        out[i] += sigma * pair[sample % 2];
    }
}

}  // namespace demo
