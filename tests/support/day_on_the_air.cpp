#include "support/day_on_the_air.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <regex>
#include <sstream>

using namespace demo;

namespace {

constexpr double SECONDS_PER_HOUR = 3600.0;
constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr int CHART_WIDTH_PX = 640;

// The day's own generator (splitmix64): the same day from the same seed on every machine.
struct DayRandom {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    bool chance(double p) { return uniform() < p; }
    template <typename T>
    T pick(std::initializer_list<std::pair<T, double>> weighted) {
        double total = 0;
        for (const auto& w : weighted) {
            total += w.second;
        }
        double x = uniform() * total;
        for (const auto& w : weighted) {
            if ((x -= w.second) < 0) {
                return w.first;
            }
        }
        return weighted.begin()->first;
    }
};

// A schedule's gaps: a few minutes to an hour, most of them short, about 2-3 charts an hour.
constexpr double GAP_MINUTES_LEAST = 2.0;
constexpr double GAP_MINUTES_SPREAD = 46.0;
constexpr double HISS_SNR_DB = 60.0;
constexpr double DEEP_FADE_GAIN = 0.0316;  // -30 dB
constexpr double FADE_RAMP_SECONDS = 0.05;
// The day is written 6 dB below the transmitter's level, leaving room for carriers and noise.
constexpr double OUTPUT_GAIN = 0.5;
constexpr double PCM_FULL_SCALE = 32767.0;
// Rendered this many samples at a time on each thread.
constexpr uint64_t CHUNK_SAMPLES = 1u << 18;

uint64_t samples_of(double seconds, uint32_t rate) { return static_cast<uint64_t>(std::llround(seconds * rate)); }

struct LinesOfSpeed {
    uint16_t lpm;
    int least;
    int most;
};
// Lines a chart sends at each speed: five to twelve minutes of picture.
constexpr LinesOfSpeed LINES_OF_SPEED[] = {
    {60, 300, 700}, {90, 450, 1000}, {120, 600, 1300}, {180, 900, 1800}, {240, 1200, 2400},
};

const char* const FADING_NAMES[] = {"none", "quiet", "moderate", "disturbed", "flutter"};

DayPiece gap_piece(DayRandom& random, GapKind kind, double seconds, uint32_t rate) {
    DayPiece piece;
    Transmission& t = piece.transmission;
    t.picture = {1, 1, {255}};
    t.sample_rate_hz = rate;
    t.begin = {DemoPart::start_tone, 0.0};
    t.end = Moment{DemoPart::start_tone, 0.0};
    t.noise_seed = random.next();
    const double band_snr_db = random.between(12.0, 30.0);
    switch (kind) {
    case GapKind::noise: t.before = {Gap(DemoPart::noise, seconds, band_snr_db)}; break;
    case GapKind::hiss: t.before = {Gap(DemoPart::noise, seconds, HISS_SNR_DB)}; break;
    case GapKind::zeros: t.before = {Gap(DemoPart::zeros, seconds)}; break;
    case GapKind::carrier:
        t.before = {Gap(DemoPart::noise, seconds, band_snr_db)};
        t.channel.carrier = Carrier{random.between(400.0, 2900.0), random.between(-10.0, 3.0)};
        break;
    case GapKind::static_crashes:
        t.before = {Gap(DemoPart::noise, seconds, band_snr_db)};
        t.channel.crashes = Crashes{random.between(0.5, 3.0), random.between(10.0, 25.0)};
        break;
    }
    piece.samples = samples_of(seconds, rate);
    return piece;
}

// The carrier that comes up where a chart's carrier dropped: in the fax band, near its level.
DayPiece carrier_in_band(DayRandom& random, double seconds, uint32_t rate) {
    DayPiece piece = gap_piece(random, GapKind::carrier, seconds, rate);
    piece.transmission.channel.carrier = Carrier{random.between(1400.0, 2400.0), random.between(-6.0, 3.0)};
    return piece;
}

uint16_t draw_lpm(DayRandom& random) {
    return random.pick<uint16_t>({{60, 0.3}, {90, 0.25}, {120, 0.35}, {180, 0.05}, {240, 0.05}});
}

ChartFamily draw_family(DayRandom& random) {
    const std::vector<ChartFamily> families = chart_families();
    if (random.chance(0.4)) {
        return ChartFamily::mixed;
    }
    return families[static_cast<size_t>(random.next() % families.size())];
}

struct DrawnChart {
    DayPiece piece;
    DayTransmission truth;
};

DrawnChart draw_chart(DayRandom& random, DayKind kind, uint32_t rate) {
    DrawnChart drawn;
    DayPiece& piece = drawn.piece;
    Transmission& t = piece.transmission;
    t.lpm = draw_lpm(random);
    const auto speed = std::find_if(std::begin(LINES_OF_SPEED), std::end(LINES_OF_SPEED),
                                    [&](const LinesOfSpeed& s) { return s.lpm == t.lpm; });
    const int lines = static_cast<int>(random.between(speed->least, speed->most));
    t.picture = {CHART_WIDTH_PX, lines, {}};  // blank for the plan: the timing needs no grays
    t.ioc = random.chance(0.15) ? IOC_288 : IOC_576;
    t.start_tone_seconds = kind == DayKind::phasing_only ? 0.0 : START_TONE_SECONDS;
    t.phasing_seconds = random.between(20.0, 45.0);
    t.stop_tone_seconds = STOP_TONE_SECONDS;
    t.black_seconds = kind == DayKind::whole && random.chance(0.3) ? random.between(2.0, 10.0) : 0.0;
    t.clock_ppm = random.between(-30.0, 30.0);
    t.snr_db = random.between(20.0, 35.0);
    t.noise_seed = random.next();
    t.sample_rate_hz = rate;
    const double picture_seconds = lines * SECONDS_PER_MINUTE / t.lpm;
    if (kind == DayKind::late_phasing) {
        t.begin = {DemoPart::phasing, random.between(3.0, t.phasing_seconds - 5.0)};
    } else if (kind == DayKind::late_picture) {
        t.begin = {DemoPart::chart, random.between(10.0, 0.5 * picture_seconds)};
    }
    if (kind == DayKind::no_stop || kind == DayKind::no_stop_carrier) {
        t.end = random.chance(0.6) ? Moment{DemoPart::stop_tone, 0.0}
                                   : Moment{DemoPart::chart, random.between(0.7, 0.97) * picture_seconds};
    }
    const auto fading = static_cast<size_t>(random.next() % std::size(FADING_NAMES));
    t.channel.fading = fading_named(FADING_NAMES[fading]);
    std::string channel = FADING_NAMES[fading];
    if (random.chance(0.1)) {
        t.channel.crashes = Crashes{random.between(0.3, 1.0), random.between(10.0, 20.0)};
        channel += "+static";
    }
    piece.family = draw_family(random);
    piece.chart_seed = random.next();

    const DemoTransmitter transmitter(t);
    piece.samples = transmitter.recording_samples();
    const auto chart = std::find_if(transmitter.recording().begin(), transmitter.recording().end(),
                                    [](const DemoSegment& s) { return s.part == DemoPart::chart; });
    const double line_samples = transmitter.line_samples();
    const double line0 = transmitter.line_start_sample(0);
    double heard = 0;
    if (chart != transmitter.recording().end()) {
        // The part a sample holds past the last line's end is no line.
        heard = std::min<double>(lines, static_cast<double>(chart->end_sample - chart->start_sample) / line_samples);
    }
    // Fades of 1.4-3 s, some in the phasing, where a lead-in is weakest.
    if (random.chance(0.35)) {
        const int fades = random.chance(0.5) ? 2 : 1;
        for (int i = 0; i < fades; ++i) {
            const double seconds = random.between(1.4, 3.0);
            const double latest = static_cast<double>(piece.samples) / rate - seconds - 1.0;
            const double from = random.between(1.0, std::max(1.0, latest));
            piece.fades.push_back({samples_of(from, rate), samples_of(from + seconds, rate), random.chance(0.4)});
        }
    }
    drawn.truth = {kind,
                   0,
                   piece.samples,
                   line0,
                   line_samples,
                   lines,
                   heard,
                   t.lpm,
                   t.ioc,
                   std::string(family_name(*piece.family)),
                   channel,
                   *t.snr_db,
                   static_cast<int>(piece.fades.size())};
    return drawn;
}

DayKind draw_kind(DayRandom& random) {
    return random.pick<DayKind>({{DayKind::whole, 0.3},
                                 {DayKind::phasing_only, 0.15},
                                 {DayKind::late_phasing, 0.15},
                                 {DayKind::late_picture, 0.15},
                                 {DayKind::no_stop, 0.12},
                                 {DayKind::no_stop_carrier, 0.08}});
}

GapKind draw_gap_kind(DayRandom& random) {
    return random.pick<GapKind>({{GapKind::noise, 0.35},
                                 {GapKind::hiss, 0.2},
                                 {GapKind::zeros, 0.15},
                                 {GapKind::carrier, 0.15},
                                 {GapKind::static_crashes, 0.15}});
}

struct DayLayout {
    DayPlan plan;
    DayRandom random;
    uint64_t at = 0;
    void add(DayPiece piece, std::optional<GapKind> gap) {
        piece.start_sample = at;
        at += piece.samples;
        if (gap) {
            plan.gaps.push_back({*gap, piece.start_sample, at});
        }
        plan.pieces.push_back(std::move(piece));
    }
    // A schedule's air between charts: a few stretches of noise, hiss, squelch, carriers and static.
    void add_air(double seconds) {
        const int stretches = 1 + static_cast<int>(random.next() % 3);
        for (int i = 0; i < stretches; ++i) {
            const GapKind kind = draw_gap_kind(random);
            add(gap_piece(random, kind, seconds / stretches, plan.sample_rate_hz), kind);
        }
    }
};

}  // namespace

std::vector<DayKind> day_kinds() {
    return {DayKind::whole, DayKind::phasing_only, DayKind::late_phasing,
            DayKind::late_picture, DayKind::no_stop, DayKind::no_stop_carrier};
}

std::string day_kind_name(DayKind kind) {
    switch (kind) {
    case DayKind::whole: return "whole";
    case DayKind::phasing_only: return "phasing_only";
    case DayKind::late_phasing: return "late_phasing";
    case DayKind::late_picture: return "late_picture";
    case DayKind::no_stop: return "no_stop";
    case DayKind::no_stop_carrier: return "no_stop_carrier";
    }
    return "";
}

std::optional<DayKind> day_kind_named(const std::string& name) {
    for (const DayKind kind : day_kinds()) {
        if (day_kind_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string gap_kind_name(GapKind kind) {
    switch (kind) {
    case GapKind::noise: return "noise";
    case GapKind::hiss: return "hiss";
    case GapKind::zeros: return "zeros";
    case GapKind::carrier: return "carrier";
    case GapKind::static_crashes: return "static";
    }
    return "";
}

DayPlan plan_day(uint64_t seed, double hours, uint32_t sample_rate_hz) {
    DayLayout day{{}, {seed}, 0};
    day.plan.sample_rate_hz = sample_rate_hz;
    const uint64_t total = samples_of(hours * SECONDS_PER_HOUR, sample_rate_hz);
    day.add_air(day.random.between(1.0, 10.0) * SECONDS_PER_MINUTE);
    bool carrier_after_cut = false;
    for (;;) {
        DayKind kind = draw_kind(day.random);
        // Every day has a chart cut off with a carrier after it.
        if (kind == DayKind::no_stop && !carrier_after_cut) {
            kind = DayKind::no_stop_carrier;
        }
        DrawnChart chart = draw_chart(day.random, kind, sample_rate_hz);
        const double carrier_seconds = day.random.between(60.0, 600.0);
        const double air_seconds = (GAP_MINUTES_LEAST + GAP_MINUTES_SPREAD * std::pow(day.random.uniform(), 2.0)) *
                                   SECONDS_PER_MINUTE;
        const uint64_t after = samples_of(air_seconds + (kind == DayKind::no_stop_carrier ? carrier_seconds : 0.0),
                                          sample_rate_hz);
        if (day.at + chart.piece.samples + after > total) {
            break;
        }
        chart.truth.start_sample = day.at;
        chart.truth.end_sample = day.at + chart.piece.samples;
        chart.truth.line0_sample += static_cast<double>(day.at);
        day.plan.transmissions.push_back(chart.truth);
        day.add(std::move(chart.piece), std::nullopt);
        if (kind == DayKind::no_stop_carrier) {
            carrier_after_cut = true;
            day.add(carrier_in_band(day.random, carrier_seconds, sample_rate_hz), GapKind::carrier);
        }
        day.add_air(air_seconds);
    }
    if (day.at < total) {
        day.add(gap_piece(day.random, GapKind::noise, static_cast<double>(total - day.at) / sample_rate_hz,
                          sample_rate_hz),
                GapKind::noise);
    }
    day.plan.samples = day.at;
    // A chart cut off where a carrier of the air between comes up is cut off with a carrier after it.
    for (DayTransmission& t : day.plan.transmissions) {
        const bool carrier_after = std::any_of(day.plan.gaps.begin(), day.plan.gaps.end(), [&](const DayGap& g) {
            return g.kind == GapKind::carrier && g.start_sample == t.end_sample;
        });
        if (t.kind == DayKind::no_stop && carrier_after) {
            t.kind = DayKind::no_stop_carrier;
        }
    }
    return day.plan;
}

struct DayRenderer::Chunk {
    uint64_t first = 0;  // in the day
    std::vector<int16_t> samples;
};

DayRenderer::DayRenderer(const DayPlan& plan, unsigned threads) : plan_(plan), threads_(std::max(1u, threads)) {}

namespace {

// The gain of a fade at sample k of its piece: ramped in and out, 0 for the squelch.
double fade_gain(const std::vector<DayFade>& fades, uint64_t k, uint32_t rate) {
    const double ramp = FADE_RAMP_SECONDS * rate;
    double gain = 1.0;
    for (const DayFade& fade : fades) {
        if (k < fade.from || k >= fade.until) {
            continue;
        }
        if (fade.squelch) {
            return 0.0;
        }
        const double into = std::min(static_cast<double>(k - fade.from), static_cast<double>(fade.until - k));
        const double depth = std::min(1.0, into / ramp);
        gain = std::min(gain, 1.0 - depth * (1.0 - DEEP_FADE_GAIN));
    }
    return gain;
}

int16_t pcm_of(double value) {
    return static_cast<int16_t>(std::lround(std::clamp(value * OUTPUT_GAIN, -1.0, 1.0) * PCM_FULL_SCALE));
}

}  // namespace

void DayRenderer::render_chunk(Chunk& chunk) const {
    const uint64_t until = std::min(plan_.samples, chunk.first + CHUNK_SAMPLES);
    chunk.samples.resize(static_cast<size_t>(until - chunk.first));
    std::vector<float> air;
    auto piece = std::upper_bound(plan_.pieces.begin(), plan_.pieces.end(), chunk.first,
                                  [](uint64_t at, const DayPiece& p) { return at < p.start_sample; });
    --piece;
    for (uint64_t at = chunk.first; at < until; ++piece) {
        const uint64_t piece_end = std::min(until, piece->start_sample + piece->samples);
        if (piece_end <= at) {
            continue;
        }
        Transmission t = piece->transmission;
        if (piece->family) {
            t.picture = seeded_chart(piece->chart_seed, {t.picture.width, t.picture.lines}, *piece->family);
        }
        DemoTransmitter transmitter(std::move(t));
        air.resize(static_cast<size_t>(piece_end - at));
        const uint64_t into = at - piece->start_sample;
        transmitter.render(into, air);
        for (size_t i = 0; i < air.size(); ++i) {
            const double gain = piece->fades.empty() ? 1.0 : fade_gain(piece->fades, into + i, plan_.sample_rate_hz);
            chunk.samples[static_cast<size_t>(at - chunk.first) + i] = pcm_of(gain * air[i]);
        }
        at = piece_end;
    }
}

size_t DayRenderer::render(std::span<int16_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        if (ready_at_ == ready_.size()) {
            const uint64_t chunks = (plan_.samples + CHUNK_SAMPLES - 1) / CHUNK_SAMPLES;
            if (next_ >= chunks) {
                break;
            }
            std::vector<Chunk> batch(static_cast<size_t>(std::min<uint64_t>(threads_, chunks - next_)));
            std::vector<std::future<void>> running;
            for (size_t i = 0; i < batch.size(); ++i) {
                batch[i].first = (next_ + i) * CHUNK_SAMPLES;
                running.push_back(std::async(std::launch::async, [this, &batch, i] { render_chunk(batch[i]); }));
            }
            for (auto& r : running) {
                r.get();
            }
            next_ += batch.size();
            ready_.clear();
            for (const Chunk& c : batch) {
                ready_.insert(ready_.end(), c.samples.begin(), c.samples.end());
            }
            ready_at_ = 0;
        }
        const size_t n = std::min(out.size() - done, ready_.size() - ready_at_);
        std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        ready_at_ += n;
        done += n;
    }
    return done;
}

std::string truth_text(const DayPlan& plan) {
    std::ostringstream out;
    out << "# rate " << plan.sample_rate_hz << " samples " << plan.samples << "\n";
    out << "# start_sample line0_sample lines_sent lpm ioc kind end_sample line_samples lines_heard family channel "
           "snr_db fades\n";
    char line[512];
    for (const DayTransmission& t : plan.transmissions) {
        std::snprintf(line, sizeof line, "%llu %.3f %d %u %u %s %llu %.4f %.3f %s %s %.1f %d\n",
                      static_cast<unsigned long long>(t.start_sample), t.line0_sample, t.lines_sent, unsigned{t.lpm},
                      unsigned{t.ioc}, day_kind_name(t.kind).c_str(), static_cast<unsigned long long>(t.end_sample),
                      t.line_samples, t.lines_heard, t.family.c_str(), t.channel.c_str(), t.snr_db, t.fades);
        out << line;
    }
    for (const DayGap& g : plan.gaps) {
        out << "# gap " << gap_kind_name(g.kind) << " " << g.start_sample << " " << g.end_sample << "\n";
    }
    return out.str();
}

std::vector<DayTransmission> read_truth(const std::string& text, uint32_t& sample_rate_hz, std::vector<DayGap>& gaps) {
    std::vector<DayTransmission> truth;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (line.starts_with("# rate ")) {
            std::string hash, rate_word;
            words >> hash >> rate_word >> sample_rate_hz;
            continue;
        }
        if (line.starts_with("# gap ")) {
            std::string hash, gap_word, kind;
            DayGap gap;
            words >> hash >> gap_word >> kind >> gap.start_sample >> gap.end_sample;
            for (const GapKind k : {GapKind::noise, GapKind::hiss, GapKind::zeros, GapKind::carrier,
                                    GapKind::static_crashes}) {
                if (gap_kind_name(k) == kind) {
                    gap.kind = k;
                }
            }
            gaps.push_back(gap);
            continue;
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        DayTransmission t;
        std::string kind;
        unsigned lpm = 0, ioc = 0;
        words >> t.start_sample >> t.line0_sample >> t.lines_sent >> lpm >> ioc >> kind >> t.end_sample >>
            t.line_samples >> t.lines_heard >> t.family >> t.channel >> t.snr_db >> t.fades;
        t.lpm = static_cast<uint16_t>(lpm);
        t.ioc = static_cast<uint16_t>(ioc);
        t.kind = day_kind_named(kind).value_or(DayKind::whole);
        truth.push_back(t);
    }
    return truth;
}

namespace {

std::optional<double> offset_seconds(const std::string& text) {
    int h = 0, m = 0, s = 0;
    if (text.starts_with('+') && std::sscanf(text.c_str(), "+%d:%d:%d", &h, &m, &s) == 3) {
        return h * SECONDS_PER_HOUR + m * SECONDS_PER_MINUTE + s;
    }
    return std::nullopt;
}

}  // namespace

std::vector<ReportedChart> read_report(const std::string& text) {
    static const std::regex CHART_LINE(
        R"(^chart (\d+): start ([^(]+) \(([^)]*)\), stop (\S+) \(([^)]*)\), (-?\d+) lines, (\d+) lpm \(([^)]*)\))");
    std::vector<ReportedChart> charts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, CHART_LINE)) {
            continue;
        }
        ReportedChart c;
        c.number = std::stoi(m[1]);
        const std::string start = m[2];
        c.start_s = offset_seconds(start);
        c.stop_s = offset_seconds(m[4]);
        if (!c.start_s) {
            c.start_utc = start;
        }
        c.how_started = m[3];
        c.end_reason = m[5];
        c.lines = std::stoi(m[6]);
        c.lpm = static_cast<uint16_t>(std::stoi(m[7]));
        c.speed_from = m[8];
        charts.push_back(c);
    }
    return charts;
}

namespace {

constexpr double LINES_TOLERANCE = 0.01;
constexpr double START_TOLERANCE_S = 1.0;

struct KindCounts {
    int sent = 0, found = 0, missed = 0, extra = 0, lines = 0, starts = 0, speed = 0;
};

// Charts matched to transmissions: by the time they overlap when the report
// gives offsets, else in order, by speed and length (a chart's lines near the
// transmission's), as an alignment of the two sequences.
std::vector<int> match_by_time(const std::vector<DayTransmission>& truth, uint32_t rate,
                               const std::vector<ReportedChart>& charts) {
    std::vector<int> match(charts.size(), -1);
    for (size_t c = 0; c < charts.size(); ++c) {
        const double from = *charts[c].start_s;
        const double until = std::max(from + 1.0, charts[c].stop_s.value_or(from));
        double best = 0;
        for (size_t t = 0; t < truth.size(); ++t) {
            const double overlap = std::min(until, static_cast<double>(truth[t].end_sample) / rate) -
                                   std::max(from, static_cast<double>(truth[t].start_sample) / rate);
            if (overlap > best) {
                best = overlap;
                match[c] = static_cast<int>(t);
            }
        }
    }
    return match;
}

double likeness(const DayTransmission& t, const ReportedChart& c) {
    const double lines_off = std::abs(c.lines - t.lines_heard) / std::max(1.0, t.lines_heard);
    return (c.lpm == t.lpm ? 1.0 : 0.0) + std::max(0.0, 1.0 - lines_off);
}

std::vector<int> match_in_order(const std::vector<DayTransmission>& truth, const std::vector<ReportedChart>& charts) {
    const size_t n = charts.size(), m = truth.size();
    std::vector<std::vector<double>> best(n + 1, std::vector<double>(m + 1, 0.0));
    constexpr double LEAST_LIKENESS = 0.5;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const double pair = likeness(truth[j - 1], charts[i - 1]);
            best[i][j] = std::max({best[i - 1][j], best[i][j - 1],
                                   pair >= LEAST_LIKENESS ? best[i - 1][j - 1] + pair : 0.0});
        }
    }
    std::vector<int> match(n, -1);
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        const double pair = likeness(truth[j - 1], charts[i - 1]);
        if (pair >= LEAST_LIKENESS && best[i][j] == best[i - 1][j - 1] + pair) {
            match[i - 1] = static_cast<int>(j - 1);
            --i;
            --j;
        } else if (best[i][j] == best[i - 1][j]) {
            --i;
        } else {
            --j;
        }
    }
    return match;
}

std::string where_extra(const ReportedChart& c, const std::vector<DayGap>& gaps, uint32_t rate) {
    if (!c.start_s) {
        return "untimed";
    }
    const double from = *c.start_s;
    const double until = std::max(from + 1.0, c.stop_s.value_or(from));
    std::string kind = "?";
    double best = 0;
    for (const DayGap& g : gaps) {
        const double overlap = std::min(until, static_cast<double>(g.end_sample) / rate) -
                               std::max(from, static_cast<double>(g.start_sample) / rate);
        if (overlap > best) {
            best = overlap;
            kind = gap_kind_name(g.kind);
        }
    }
    return kind;
}

// The other transmissions that a chart takes in more than a few seconds of: it ran on into them.
std::vector<size_t> runs_over(const std::vector<DayTransmission>& truth, uint32_t rate, const ReportedChart& c,
                              size_t own) {
    constexpr double RUN_ON_SECONDS = 10.0;
    std::vector<size_t> others;
    if (!c.start_s || !c.stop_s) {
        return others;
    }
    for (size_t t = 0; t < truth.size(); ++t) {
        const double overlap = std::min(*c.stop_s, static_cast<double>(truth[t].end_sample) / rate) -
                               std::max(*c.start_s, static_cast<double>(truth[t].start_sample) / rate);
        if (t != own && overlap > RUN_ON_SECONDS) {
            others.push_back(t);
        }
    }
    return others;
}

std::string time_text(double seconds) {
    char text[32];
    const auto s = static_cast<long>(std::lround(seconds));
    std::snprintf(text, sizeof text, "+%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

DayScore score_day(const std::vector<DayTransmission>& truth, const std::vector<DayGap>& gaps, uint32_t rate,
                   const std::vector<ReportedChart>& charts) {
    DayScore score;
    score.transmissions = static_cast<int>(truth.size());
    score.timed = !charts.empty() && std::all_of(charts.begin(), charts.end(),
                                                 [](const ReportedChart& c) { return c.start_s.has_value(); });
    const std::vector<int> match = score.timed ? match_by_time(truth, rate, charts) : match_in_order(truth, charts);
    std::vector<std::vector<size_t>> charts_of(truth.size());
    std::map<std::string, KindCounts> counts;
    std::map<std::string, int> extras_in;
    std::ostringstream worst;
    for (size_t c = 0; c < charts.size(); ++c) {
        if (match[c] < 0) {
            ++score.extra;
            const std::string where = where_extra(charts[c], gaps, rate);
            ++extras_in[where];
            score.extra_in_air += where != "untimed" && where != "?";
            worst << "  extra chart " << charts[c].number << " (" << where << "): " << charts[c].lines << " lines at "
                  << charts[c].lpm << " lpm, " << charts[c].how_started << ", ended by " << charts[c].end_reason
                  << (charts[c].start_s ? ", from " + time_text(*charts[c].start_s) : std::string()) << "\n";
        } else {
            charts_of[static_cast<size_t>(match[c])].push_back(c);
        }
    }
    struct Case {
        double badness;
        std::string text;
    };
    std::vector<Case> cases;
    for (size_t t = 0; t < truth.size(); ++t) {
        const DayTransmission& sent = truth[t];
        KindCounts& k = counts[day_kind_name(sent.kind)];
        ++k.sent;
        const double start_s = static_cast<double>(sent.start_sample) / rate;
        char head[256];
        std::snprintf(head, sizeof head, "%s at %s, %d of %.0f lines heard at %u lpm, IOC %u, %s, %s %.0f dB, %d fades",
                      day_kind_name(sent.kind).c_str(), time_text(start_s).c_str(), sent.lines_sent, sent.lines_heard,
                      unsigned{sent.lpm}, unsigned{sent.ioc}, sent.family.c_str(), sent.channel.c_str(), sent.snr_db,
                      sent.fades);
        if (charts_of[t].empty()) {
            ++k.missed;
            ++score.missed;
            std::string inside;
            for (const ReportedChart& c : charts) {
                const std::vector<size_t> over = runs_over(truth, rate, c, truth.size());
                if (std::find(over.begin(), over.end(), t) != over.end()) {
                    inside += ", inside chart " + std::to_string(c.number);
                }
            }
            cases.push_back({1e9, "  missed: " + std::string(head) + inside});
            continue;
        }
        if (charts_of[t].size() > 1) {
            const int more = static_cast<int>(charts_of[t].size()) - 1;
            k.extra += more;
            score.extra += more;
        }
        // The chart nearest the transmission's whole is its own; the rest are fragments.
        const size_t own = *std::max_element(charts_of[t].begin(), charts_of[t].end(), [&](size_t a, size_t b) {
            return charts[a].lines < charts[b].lines;
        });
        for (const size_t f : charts_of[t]) {
            if (f != own) {
                worst << "  fragment chart " << charts[f].number << " of the " << day_kind_name(sent.kind) << " at "
                      << time_text(start_s) << ": " << charts[f].lines << " lines at " << charts[f].lpm << " lpm, "
                      << charts[f].how_started << ", ended by " << charts[f].end_reason
                      << (charts[f].start_s ? ", from " + time_text(*charts[f].start_s) : std::string()) << "\n";
            }
        }
        const ReportedChart& c = charts[own];
        const double lines_off = c.lines - sent.lines_heard;
        const bool lines_bad = std::abs(lines_off) > std::max(1.0, LINES_TOLERANCE * sent.lines_heard);
        const bool speed_bad = c.lpm != sent.lpm;
        const std::optional<double> start_off = c.start_s ? std::optional(*c.start_s - start_s) : std::nullopt;
        const bool start_bad = start_off && std::abs(*start_off) > START_TOLERANCE_S;
        if (!speed_bad && charts_of[t].size() == 1) {
            ++k.found;
            ++score.found;
        }
        k.lines += lines_bad;
        k.starts += start_bad;
        k.speed += speed_bad;
        score.line_errors += lines_bad;
        score.start_errors += start_bad;
        score.wrong_speed += speed_bad;
        if (lines_bad || start_bad || speed_bad || charts_of[t].size() > 1) {
            char start_text[32] = "";
            if (start_off) {
                std::snprintf(start_text, sizeof start_text, ", start %+.1f s", *start_off);
            }
            std::string more =
                charts_of[t].size() > 1 ? ", and " + std::to_string(charts_of[t].size() - 1) + " more" : "";
            for (const size_t other : runs_over(truth, rate, c, t)) {
                more += ", runs over the " + day_kind_name(truth[other].kind) + " at " +
                        time_text(static_cast<double>(truth[other].start_sample) / rate);
            }
            char text[768];
            std::snprintf(text, sizeof text, "  %s: chart %d, %d lines (%+.0f), %u lpm (%s), %s, ended by %s%s%s",
                          head, c.number, c.lines, lines_off, unsigned{c.lpm}, c.speed_from.c_str(),
                          c.how_started.c_str(), c.end_reason.c_str(), start_text, more.c_str());
            const double badness = (speed_bad ? 1e6 : 0.0) + 1e5 * static_cast<double>(charts_of[t].size() - 1) +
                                   std::abs(lines_off) + std::abs(start_off.value_or(0.0));
            cases.push_back({badness, text});
        }
    }
    std::ostringstream table;
    char row[256];
    std::snprintf(row, sizeof row, "%-16s %5s %6s %7s %6s %6s %7s %6s\n", "kind", "sent", "found", "missed", "extra",
                  "lines", "starts", "speed");
    table << row;
    KindCounts all;
    for (const DayKind kind : day_kinds()) {
        const KindCounts& k = counts[day_kind_name(kind)];
        std::snprintf(row, sizeof row, "%-16s %5d %6d %7d %6d %6d %7s %6d\n", day_kind_name(kind).c_str(), k.sent,
                      k.found, k.missed, k.extra, k.lines, score.timed ? std::to_string(k.starts).c_str() : "-",
                      k.speed);
        table << row;
        all.sent += k.sent;
        all.found += k.found;
        all.missed += k.missed;
        all.extra += k.extra;
        all.lines += k.lines;
        all.starts += k.starts;
        all.speed += k.speed;
    }
    for (const auto& [where, n] : extras_in) {
        std::snprintf(row, sizeof row, "%-16s %5s %6s %7s %6d %6s %7s %6s\n", ("in " + where).c_str(), "", "", "", n,
                      "", "", "");
        table << row;
        all.extra += n;
    }
    std::snprintf(row, sizeof row, "%-16s %5d %6d %7d %6d %6d %7s %6d\n", "all", all.sent, all.found, all.missed,
                  all.extra, all.lines, score.timed ? std::to_string(all.starts).c_str() : "-", all.speed);
    table << row;
    score.table = table.str();
    std::stable_sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.badness > b.badness; });
    for (const Case& c : cases) {
        worst << c.text << "\n";
    }
    score.worst = worst.str();
    return score;
}
