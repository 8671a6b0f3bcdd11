#include "decode/chart_finder.hpp"

#include <algorithm>

namespace decode {

namespace {

// Phasing lines in a row that begin a chart without a start tone, and that end
// a picture as the next chart's.
constexpr size_t PHASING_START_MIN = 5;
constexpr size_t PHASING_RESTART_MIN = 10;
// Stretches of anything else allowed between the start tone and the phasing,
// and within the phasing (a line lost in noise).
constexpr int TONE_GAP_MAX = 3;
constexpr int PHASING_GAP_MAX = 1;
// Stretches in a row, each this alike to the one before, that show a picture
// already under way where no start tone or phasing came.
constexpr int PICTURE_ALIKE_LINES = 6;
constexpr double PICTURE_LIKENESS_MIN = 0.5;
// A chart holds at least this many lines, and at most this many minutes of them.
constexpr double CHART_LINES_MIN = 10;
constexpr double CHART_MINUTES_MAX = 60;

bool is_start_tone(StretchKind kind) {
    return kind == StretchKind::start_tone_576 || kind == StretchKind::start_tone_288;
}

void begin_tone(ChartFinder& f, StretchKind kind, double start, double end) {
    f.phase = FinderPhase::tone;
    f.signal_end = end;
    f.current = ChartFound{};
    f.current.start = start;
    f.current.start_tone = kind;
    f.misses = 0;
}

void add_pulse(ChartFound& chart, const Stretch& stretch) {
    chart.pulse_centres.push_back(stretch.pulse_centre);
    chart.black_hz.push_back(stretch.black_hz);
    chart.white_hz.push_back(stretch.white_hz);
}

void begin_picture(ChartFinder& f) {
    f.phase = FinderPhase::picture;
    f.current.picture_from = f.signal_end;
    f.restart = ChartFound{};
}

// The chart in progress ends at `end`; it counts if its picture holds a few lines.
std::optional<ChartFound> end_chart(ChartFinder& f, double end, bool stop_tone) {
    f.phase = FinderPhase::idle;
    f.current.end = end;
    f.current.stop_tone = stop_tone;
    if (end - f.current.picture_from < CHART_LINES_MIN * f.line_ticks) {
        return std::nullopt;
    }
    return f.current;
}

// Lines that look alike, one after another, after whatever phasing came just before them.
void picture_under_way(ChartFinder& f, const EdgeLog& log, double start) {
    if (line_likeness(log, start, f.line_ticks, f.scratch) < PICTURE_LIKENESS_MIN) {
        f.alike = 0;
        if (f.misses > PHASING_GAP_MAX) {
            f.current = ChartFound{};  // pulses too far back to belong to a picture yet to come
        }
        return;
    }
    if (f.alike++ == 0) {
        f.alike_from = start - f.line_ticks;
    }
    if (f.alike < PICTURE_ALIKE_LINES) {
        return;
    }
    if (f.current.pulse_centres.empty()) {
        f.current = ChartFound{};
        f.current.start = f.alike_from;
        f.signal_end = f.alike_from;
    }
    f.current.under_way = true;
    begin_picture(f);
}

std::optional<ChartFound> idle_stretch(ChartFinder& f, const EdgeLog& log, const Stretch& s, double start, double end) {
    if (is_start_tone(s.kind)) {
        begin_tone(f, s.kind, start, end);
    } else if (s.kind == StretchKind::phasing) {
        if (f.current.pulse_centres.empty() || f.misses > 0) {
            f.current = ChartFound{};
            f.current.start = start;
        }
        add_pulse(f.current, s);
        f.signal_end = end;
        f.misses = 0;
        f.alike = 0;
        if (f.current.pulse_centres.size() >= PHASING_START_MIN) {
            f.phase = FinderPhase::phasing;
        }
    } else {
        ++f.misses;
        picture_under_way(f, log, start);
    }
    return std::nullopt;
}

// The start tone and the phasing lines before a picture; the picture begins
// when neither has come for a few stretches.
std::optional<ChartFound> lead_in_stretch(ChartFinder& f, const Stretch& s, double start, double end) {
    const bool in_tone = f.phase == FinderPhase::tone;
    if (s.kind == StretchKind::phasing || (in_tone && s.kind == f.current.start_tone)) {
        if (s.kind == StretchKind::phasing) {
            f.phase = FinderPhase::phasing;
            add_pulse(f.current, s);
        }
        f.signal_end = end;
        f.misses = 0;
    } else if (is_start_tone(s.kind)) {
        begin_tone(f, s.kind, start, end);
    } else if (s.kind == StretchKind::stop_tone) {
        f.phase = FinderPhase::idle;
        f.current = ChartFound{};
    } else if (++f.misses > (in_tone ? TONE_GAP_MAX : PHASING_GAP_MAX)) {
        begin_picture(f);  // after a tone without phasing, the picture follows the tone
    }
    return std::nullopt;
}

std::optional<ChartFound> picture_stretch(ChartFinder& f, const EdgeLog& log, const Stretch& s, double start,
                                          double end) {
    if (s.kind == StretchKind::stop_tone) {
        // The stretch before may already hold the beginning of the tone.
        return end_chart(f, tone_onset(log, start - f.line_ticks, start, STOP_TONE_HZ, f.line_ticks, f.scratch), true);
    }
    if (is_start_tone(s.kind)) {
        std::optional<ChartFound> ended = end_chart(f, start, false);
        begin_tone(f, s.kind, start, end);
        return ended;
    }
    if (s.kind != StretchKind::phasing) {
        f.restart = ChartFound{};
    } else {
        if (f.restart.pulse_centres.empty()) {
            f.restart.start = start;
        }
        add_pulse(f.restart, s);
        if (f.restart.pulse_centres.size() >= PHASING_RESTART_MIN) {
            std::optional<ChartFound> ended = end_chart(f, f.restart.start, false);
            f.current = f.restart;
            f.phase = FinderPhase::phasing;
            f.signal_end = end;
            f.misses = 0;
            return ended;
        }
    }
    if (end - f.current.picture_from > CHART_MINUTES_MAX * 60 * PIT_CLOCK) {
        return end_chart(f, end, false);
    }
    return std::nullopt;
}

}  // namespace

ChartFinder make_chart_finder(uint16_t speed_lpm, Ticks origin) {
    ChartFinder finder;
    finder.line_ticks = 60.0 * PIT_CLOCK / speed_lpm;
    finder.origin = static_cast<double>(origin);
    return finder;
}

ChartFinder finder_at_speed(const ChartFinder& f, uint16_t speed_lpm, double at) {
    ChartFinder other = f;
    other.line_ticks = 60.0 * PIT_CLOCK / speed_lpm;
    other.origin = at;
    other.next_stretch = 0;
    other.alike = 0;
    return other;
}

std::optional<ChartFound> next_chart(ChartFinder& f, const EdgeLog& log, Ticks until) {
    for (;;) {
        const double start = f.origin + static_cast<double>(f.next_stretch) * f.line_ticks;
        const double end = start + f.line_ticks;
        if (end > static_cast<double>(until)) {
            return std::nullopt;
        }
        ++f.next_stretch;
        const Stretch s = classify_stretch(log, start, f.line_ticks, f.scratch);
        std::optional<ChartFound> ended;
        switch (f.phase) {
        case FinderPhase::idle: ended = idle_stretch(f, log, s, start, end); break;
        case FinderPhase::tone:
        case FinderPhase::phasing: ended = lead_in_stretch(f, s, start, end); break;
        case FinderPhase::picture: ended = picture_stretch(f, log, s, start, end); break;
        }
        if (ended) {
            return ended;
        }
    }
}

std::optional<ChartFound> last_chart(ChartFinder& f, Ticks end) {
    if (f.phase != FinderPhase::picture) {
        f.phase = FinderPhase::idle;
        return std::nullopt;
    }
    return end_chart(f, static_cast<double>(end), false);
}

double finder_keeps_from(const ChartFinder& f) {
    const double now = f.origin + static_cast<double>(f.next_stretch) * f.line_ticks;
    double keep = now - f.line_ticks;
    if (f.phase != FinderPhase::idle || !f.current.pulse_centres.empty()) {
        keep = std::min(keep, f.current.start);
    }
    return std::max(0.0, keep - f.line_ticks);
}

}  // namespace decode
