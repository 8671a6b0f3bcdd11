#pragma once
// A day of what a receiver left on a station hears, drawn from a seed: charts
// of seeded families at the station's speeds, whole or tuned in late or cut off,
// through the shortwave channel, with fades, squelch, hiss, static and other
// stations' carriers, and minutes to an hour of air between them. The day is
// rendered block by block, so that twelve hours never need their samples at once;
// its truth (where each chart's picture starts, how many lines it sends) scores
// what a decoder makes of it.
//
//     const DayPlan day = plan_day(7, 12.0, 8000);
//     DayRenderer renderer(day);
//     std::vector<int16_t> block(8192);
//     while (const size_t n = renderer.render(block)) { ... block[0 .. n-1] ... }
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "support/seeded_chart.hpp"

// How a transmission reaches the receiver.
enum class DayKind : uint8_t {
    whole,            // start tone, phasing, picture, stop tone
    phasing_only,     // no start tone: the phasing begins it
    late_phasing,     // tuned in during the phasing
    late_picture,     // tuned in during the picture
    no_stop,          // the carrier drops at or before the picture's end: no stop tone
    no_stop_carrier,  // the same, and another station's carrier comes up at once
};
std::vector<DayKind> day_kinds();
std::string day_kind_name(DayKind kind);
std::optional<DayKind> day_kind_named(const std::string& name);

// What lies between the charts, for telling where a chart that is none came from.
enum class GapKind : uint8_t { noise, hiss, zeros, carrier, static_crashes };
std::string gap_kind_name(GapKind kind);

// One transmission as the receiver hears it, in samples of the day.
struct DayTransmission {
    DayKind kind = DayKind::whole;
    uint64_t start_sample = 0;  // the first sample of it heard
    uint64_t end_sample = 0;    // where it is no longer heard (exclusive)
    double line0_sample = 0;    // where its picture's line 0 starts (before start_sample when tuned in late)
    double line_samples = 0;
    int lines_sent = 0;
    double lines_heard = 0;     // of the picture, from where it is heard to where it ends or is cut
    uint16_t lpm = 0;
    uint16_t ioc = 0;
    std::string family;
    std::string channel;  // none, quiet, moderate, disturbed or flutter, "+static" with crashes
    double snr_db = 0;
    int fades = 0;        // deep fades and squelch inside it
};

// A stretch between charts, in samples of the day.
struct DayGap {
    GapKind kind = GapKind::noise;
    uint64_t start_sample = 0;
    uint64_t end_sample = 0;
};

// A deep fade or the squelch closing, in samples of its piece.
struct DayFade {
    uint64_t from = 0;
    uint64_t until = 0;
    bool squelch = false;  // every sample 0; else the air 30 dB down
};

// A stretch of the day rendered by one transmitter: a chart's transmission or a gap.
struct DayPiece {
    uint64_t start_sample = 0;
    uint64_t samples = 0;
    demo::Transmission transmission;  // its picture drawn only when rendered
    uint64_t chart_seed = 0;
    std::optional<ChartFamily> family;  // a chart's; none for a gap
    std::vector<DayFade> fades;
};

struct DayPlan {
    uint32_t sample_rate_hz = 0;
    uint64_t samples = 0;
    std::vector<DayPiece> pieces;
    std::vector<DayTransmission> transmissions;
    std::vector<DayGap> gaps;
};

DayPlan plan_day(uint64_t seed, double hours, uint32_t sample_rate_hz);

// The day as signed 16-bit samples, in order; each piece's transmitter made as
// it is reached, rendering ahead on a few threads.
class DayRenderer {
public:
    explicit DayRenderer(const DayPlan& plan, unsigned threads = 1);
    // The next samples; 0 at the end of the day.
    size_t render(std::span<int16_t> out);

private:
    struct Chunk;
    void render_chunk(Chunk& chunk) const;

    const DayPlan& plan_;
    unsigned threads_;
    uint64_t next_ = 0;  // the next chunk to hand out
    std::vector<int16_t> ready_;
    size_t ready_at_ = 0;
};

// The truth file: a line per transmission, '#' lines a header.
std::string truth_text(const DayPlan& plan);
std::vector<DayTransmission> read_truth(const std::string& text, uint32_t& sample_rate_hz, std::vector<DayGap>& gaps);

// One line of the decoder's report, as it reads.
struct ReportedChart {
    int number = 0;
    std::optional<double> start_s;  // from the stream's start, when the report gives it as an offset
    std::optional<double> stop_s;
    std::string start_utc;          // when the report gives a time of day instead
    std::string how_started;
    std::string end_reason;
    int lines = 0;
    uint16_t lpm = 0;
    std::string speed_from;
};
std::vector<ReportedChart> read_report(const std::string& text);

struct DayScore {
    std::string table;        // counts per kind
    std::string worst;        // the worst cases, a line each
    int transmissions = 0;
    int found = 0;            // exactly one chart, at its speed
    int missed = 0;
    int extra = 0;            // charts that are no transmission's, or a second one's
    int extra_in_air = 0;     // charts made from the air between: noise, hiss, squelch, carriers, static
    int line_errors = 0;      // found, lines off by more than 1 %
    int start_errors = 0;     // found, start off by more than 1 s
    int wrong_speed = 0;
    bool timed = false;       // the report gave offsets: starts could be scored
};
DayScore score_day(const std::vector<DayTransmission>& truth, const std::vector<DayGap>& gaps,
                   uint32_t sample_rate_hz, const std::vector<ReportedChart>& charts);
