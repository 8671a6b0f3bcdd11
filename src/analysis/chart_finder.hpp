#pragma once
// Where charts begin and end in the signal: the start tone, the phasing lines
// that set the line start, the picture, and the stop tone or the end of the
// input. The signal is looked at one nominal line at a time, as it comes.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/edge_log.hpp"
#include "analysis/signal_analysis.hpp"

namespace decode {

// The longest a start tone, a phasing and a picture may last; stations send
// a tone of 5 s and a phasing of 30 to 60 s. A tone or phasing that goes on
// longer is no chart's, and only its latest part is kept; a picture is cut.
// So an endless phase of any kind holds no more of the signal than this.
constexpr double START_TONE_SECONDS_MAX = 60;
constexpr double PHASING_SECONDS_MAX = 180;
constexpr double CHART_MINUTES_MAX = 60;
// A picture found under way begins where its signal began, this long before at most.
constexpr double UNDER_WAY_LOOK_BACK_SECONDS = 60;

// What ended a chart: its stop tone, the end of the input, the fax signal
// gone (noise, silence, nothing), the user (Ctrl-C, --duration), the next
// chart's start tone or phasing, or the longest a chart may last.
enum class ChartEnd : uint8_t { stop_tone, end_of_input, signal_lost, interrupted, next_chart, length_limit };

// How a chart's speed came to be known.
enum class SpeedSource : uint8_t { given, phasing, picture };

struct ChartFound {
    double start = 0;                              // ticks: the start tone, or the first phasing line
    StretchKind start_tone = StretchKind::other;   // which start tone came, if one did
    std::vector<double> pulse_centres;             // of the phasing lines, in ticks
    std::vector<float> black_hz;                   // black and white of each phasing line
    std::vector<float> white_hz;
    double picture_from = 0;                       // ticks: where the phasing (or the tone) ended
    double end = 0;                                // ticks: where its signal ended
    ChartEnd end_reason = ChartEnd::end_of_input;
    bool under_way = false;                        // begun on a picture already coming in
    uint16_t lpm = 0;                              // the speed it was found at
    SpeedSource speed_from = SpeedSource::given;
};

enum class FinderPhase : uint8_t { idle, tone, phasing, picture };

struct ChartFinder {
    double line_ticks = 0;   // the nominal line at the chosen speed
    double origin = 0;       // where the first stretch starts
    uint64_t next_stretch = 0;
    FinderPhase phase = FinderPhase::idle;
    ChartFound current;
    int misses = 0;          // stretches without tone or phasing since the last
    double phasing_since = 0;  // while idle: where the runs of phasing lines in line with the latest began
    double signal_end = 0;   // the end of the last tone or phasing stretch
    ChartFound restart;      // phasing seen during a picture: maybe the next chart
    double fax_until = 0;    // the end of the last stretch of the picture that carried a fax signal
    std::optional<double> lost_from;  // where the picture's signal stopped, while it has not come back
    bool gone_judged = false;  // whether the air since then was judged for a signal that went for good
    double longest_fade = 0;   // ticks: the longest the chart's signal was lost and came back
    bool picture_shown = false;  // a line of the picture held one frequency all along, as no lead-in's does
    double heard_seconds = 0;  // of the chart so far, lead-in and all
    double weak_seconds = 0;   // of them, the weak_share: how much the channel fades
    int alike = 0;           // stretches in a row, each like the one before: a picture under way
    double alike_from = 0;   // where the first of them starts
    std::array<double, 8> likeness{};  // of the last stretches of the row, round and round
    bool picture_run = false;  // the last stretches, while idle, each carried a picture
    double picture_since = 0;  // where the first of them starts
    double picture_until = 0;  // where the last that looked like a picture ends
    bool steady = false;       // a run of flat lines at one frequency goes on in the picture
    double steady_from = 0;    // where the latest such run began
    double steady_until = 0;   // and where its last line ended
    std::array<float, 4> own_grays{};  // the frequencies of the latest such runs that the picture went on after
    size_t own_gray_count = 0;
    int steady_outliers = 0;   // lines in a row off the run's frequency
    float steady_hz = 0;       // the mean frequency of its lines
    double no_picture_until = 0;  // after a stop tone: the rest of it and the black after it are no picture
    double stop_heard = 0;     // share-seconds of a stop tone that the picture's latest stretches hold
    int stop_lines = 0;        // those stretches
    double stop_from = 0;      // where the first of them starts
    double stop_share_sum = 0;  // and the stop tone's share in them, summed
    std::vector<float> scratch;
};

ChartFinder make_chart_finder(uint16_t speed_lpm, Ticks origin);

// The finder at another speed, from `at` on, in the same phase with the same chart coming.
ChartFinder finder_at_speed(const ChartFinder& finder, uint16_t speed_lpm, double at);

// The finder follows a picture found under way by other means, from its
// picture_from on, as freshly as a picture it found itself.
void follow_picture(ChartFinder& finder, const ChartFound& picture);

// Looks at the whole stretches before `until`, and returns as soon as a chart has ended.
std::optional<ChartFound> next_chart(ChartFinder& finder, const EdgeLog& log, Ticks until);
// The input ended at `end` (the end of the input, or the user ended it): the
// chart whose picture was coming in, if any.
std::optional<ChartFound> last_chart(ChartFinder& finder, const EdgeLog& log, Ticks end, ChartEnd reason);

// Where nothing that a chart still needs lies before: the log may forget what is earlier.
double finder_keeps_from(const ChartFinder& finder);

}  // namespace decode
