// Names and times of charts, and the progress lines of a batch, as text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/fax_standard.hpp"
#include "decode/batch_progress.hpp"
#include "decode/chart_naming.hpp"

namespace {

using namespace decode;

// Positions in the signal are counted in ticks of PIT_CLOCK, so a second is that many.
constexpr double SECOND = PIT_CLOCK;

ChartNaming numbered(int number) { return {number, "", "", 120, 576}; }

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

std::chrono::system_clock::time_point at_utc(int hours, int minutes, int seconds) {
    using namespace std::chrono;
    return sys_days{year{2027} / January / 1} + hours * 1h + minutes * 1min + seconds * 1s;
}

std::int64_t epoch_seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

TEST(ChartNaming, ARecordingsChartsAreNamedAfterItAndTimedInIt) {
    const AirClock clock = air_clock("file:/archive/2025-10-25/gya 4610.wav", 1000);
    EXPECT_EQ(chart_name(clock, 1000 + 83 * SECOND, numbered(1)), "gya 4610.png");
    EXPECT_EQ(chart_name(clock, 1000 + 83 * SECOND, numbered(2)), "gya 4610-2.png");
    EXPECT_EQ(start_time_text(clock, 1000 + 83 * SECOND), "+0:01:23");
    EXPECT_EQ(stop_time_text(clock, 1000 + (3 * 3600 + 62) * SECOND), "+3:01:02");
}

TEST(ChartNaming, ALiveSourcesChartsAreNamedAndTimedInUtc) {
    AirClock clock = air_clock("audio", 0);
    clock.wall_origin = std::chrono::sys_days{std::chrono::year{2025} / 10 / 25} + std::chrono::hours{23} +
                        std::chrono::minutes{59} + std::chrono::seconds{30};
    EXPECT_EQ(chart_name(clock, 45 * SECOND, numbered(1)), "20251026-000015.png");
    EXPECT_EQ(chart_name(clock, 45 * SECOND, numbered(2)), "20251026-000015.png");
    EXPECT_EQ(start_time_text(clock, 0), "2025-10-25 23:59:30.0 UTC");
    EXPECT_EQ(stop_time_text(clock, 45 * SECOND), "00:00:15");
    // The sound card tells that its samples were on the air later than the timeline has them.
    clock.air_lag_ticks = 1.25 * SECOND;
    EXPECT_EQ(start_time_text(clock, 0), "2025-10-25 23:59:31.2 UTC");
    EXPECT_EQ(chart_name(clock, 45 * SECOND, numbered(1)), "20251026-000016.png");
}

TEST(ChartNaming, StandardInputIsNeverTimedAheadOfTheClock) {
    for (const char* source : {"file:-", "stdin"}) {
        const AirClock clock = air_clock(source, 0);
        EXPECT_FALSE(clock.recording) << source;
        // A pipe read faster than the air: an hour of signal in no time.
        const std::string an_hour_in = start_time_text(clock, 3600 * SECOND);
        const AirClock now = air_clock("audio", 0);
        // Both texts run from the year down to the second, so comparing them as strings compares
        // the times. The second added on the right allows for the rounding to whole seconds.
        EXPECT_LE(an_hour_in, start_time_text(now, SECOND)) << source;
    }
}

// A chart's name and its line are made a moment apart, maybe across a second.
TEST(ChartNaming, StandardInputsNameAndLineTellOneTime) {
    AirClock clock = air_clock("file:-", 0);
    clock.wall_origin = std::chrono::sys_days{std::chrono::year{2025} / 10 / 25} + std::chrono::hours{12};
    clock.now = clock.wall_origin + std::chrono::milliseconds{1999};
    EXPECT_EQ(chart_name(clock, 3600 * SECOND, numbered(1)), "20251025-120001.png");
    EXPECT_EQ(start_time_text(clock, 3600 * SECOND), "2025-10-25 12:00:01.9 UTC");
    const AirClock held = clock_held_now(air_clock("file:-", 0));
    ASSERT_TRUE(held.now);
    EXPECT_LE(*held.now, std::chrono::system_clock::now());
}

// A recording whose start its name or the user tells is named and timed in UTC.
TEST(ChartNaming, ARecordingWithAKnownStartIsTimedInUtc) {
    const AirClock named = air_clock("file:/sdr/websdr_2027-01-01T08_24_10Z_4610.0kHz.wav", 0);
    ASSERT_TRUE(named.in_utc);
    EXPECT_EQ(start_time_text(named, 83.5 * SECOND), "2027-01-01 08:25:33.5 UTC");
    EXPECT_EQ(stop_time_text(named, 120 * SECOND), "08:26:10");
    EXPECT_EQ(chart_name(named, 83 * SECOND, numbered(2)), "20270101-082533.png");
    EXPECT_EQ(instant_text(named, 83.5 * SECOND), "2027-01-01T08:25:33.5Z");
    EXPECT_EQ(utc_text(named, 83.5 * SECOND), "2027-01-01T08:25:33Z");
    EXPECT_EQ(utc_seconds_at(named, 83.5 * SECOND), epoch_seconds(at_utc(8, 25, 33)));

    // What the user says wins over the name; standard input is then no longer held to the clock.
    const AirClock told = air_clock("file:/sdr/websdr_2027-01-01T08_24_10Z.wav", 0, epoch_seconds(at_utc(6, 0, 0)));
    EXPECT_EQ(start_time_text(told, 0), "2027-01-01 06:00:00.0 UTC");
    const AirClock piped = air_clock("stdin", 0, epoch_seconds(at_utc(6, 0, 0)));
    EXPECT_EQ(start_time_text(piped, 7200 * SECOND), "2027-01-01 08:00:00.0 UTC");

    const AirClock untimed = air_clock("file:gya.wav", 0);
    EXPECT_FALSE(untimed.in_utc);
    EXPECT_EQ(instant_text(untimed, 83.45 * SECOND), "+83.5");
    EXPECT_FALSE(utc_text(untimed, 0));
    EXPECT_FALSE(utc_seconds_at(untimed, 0));
}

TEST(ChartNaming, TheStartInARecordingsName) {
    struct NameCase {
        const char* name;
        std::optional<std::chrono::system_clock::time_point> start;
    };
    const NameCase cases[] = {
        {"websdr_recording_2027-01-01T08_24_10Z_4610.0kHz.wav", at_utc(8, 24, 10)},
        {"kiwi_20270101T082410Z_4610000_usb.wav", at_utc(8, 24, 10)},
        {"2027-01-01T23:59:59Z.flac", at_utc(23, 59, 59)},
        {"gya-2027-01-01T00-00-00Z", at_utc(0, 0, 0)},
        {"4610_20270101T082410Z", at_utc(8, 24, 10)},
        {"gya 4610.wav", std::nullopt},
        {"20270101-082410.wav", std::nullopt},           // no T, no Z: a name's own date, not its UTC
        {"x_2027-01-01T08_24_10_y.wav", std::nullopt},   // no Z: not said to be UTC
        {"x_20271301T082410Z.wav", std::nullopt},        // month 13
        {"x_20270230T082410Z.wav", std::nullopt},        // 30 February
        {"x_20270101T242410Z.wav", std::nullopt},
        {"x_20270101T086010Z.wav", std::nullopt},
        {"x_120270101T082410Z.wav", std::nullopt},       // a longer number
        {"x_20270101T0824101Z.wav", std::nullopt},
        {"x_2027-01-01T08_24:10Z.wav", std::nullopt},    // one separator in the time, not two kinds
        {"bad_2027-01-01T08_24_10Z_good_20270101T082411Z", at_utc(8, 24, 10)},
    };
    for (const NameCase& c : cases) {
        const std::optional<std::int64_t> start = utc_in_name(c.name);
        if (c.start) {
            ASSERT_TRUE(start) << c.name;
            EXPECT_EQ(*start, epoch_seconds(*c.start)) << c.name;
        } else {
            EXPECT_FALSE(start) << c.name << " gave " << *start;
        }
    }
    EXPECT_EQ(utc_of_text("2027-01-01T08:24:10Z"), epoch_seconds(at_utc(8, 24, 10)));
    for (const char* wrong : {"2027-01-01T08:24:10", "2027-01-01 08:24:10Z", "2027-01-01T08:24:10Z ", "x2027-01-01T08:24:10Z",
                              "2027-1-1T08:24:10Z", ""}) {
        EXPECT_FALSE(utc_of_text(wrong)) << wrong;
    }
}

struct TemplateCase {
    std::string name;
    std::string name_template;
    bool timed;  // in UTC, else a recording of no known start
    ChartNaming naming;
    std::string file;
};

void PrintTo(const TemplateCase& c, std::ostream* out) { *out << c.name; }

class ANameTemplate : public ::testing::TestWithParam<TemplateCase> {};

// The chart 83 s into a recording "gya 4610.wav", begun at 08:24:10 UTC when timed.
TEST_P(ANameTemplate, NamesTheChart) {
    const TemplateCase& c = GetParam();
    const AirClock clock = air_clock("file:/archive/gya 4610.wav", 0,
                                     c.timed ? std::optional(epoch_seconds(at_utc(8, 24, 10))) : std::nullopt);
    const std::string name = chart_name(clock, 83 * SECOND, c.naming, c.name_template);
    EXPECT_EQ(name, c.file);
    EXPECT_LE(name.size(), MOST_NAME_BYTES + 4);
}

const ChartNaming SURFACE{1, "GYA", "Surface analysis", 120, 576};
const ChartNaming UNSCHEDULED{3, "", "", 60, 288};

const TemplateCase TEMPLATE_CASES[] = {
    {"default_with_a_broadcast", "", true, SURFACE, "GYA_Surface_analysis_20270101-082533.png"},
    {"default_without_a_broadcast", "", true, UNSCHEDULED, "20270101-082533.png"},
    {"default_without_a_broadcast_or_a_known_start", "", false, UNSCHEDULED, "gya 4610-3.png"},
    {"default_without_a_known_start", "", false, SURFACE, "gya 4610.png"},
    {"every_field", "{station} {product} {date} {time} {lpm} {ioc} {recording} {chart}", true, SURFACE,
     "GYA Surface_analysis 20270101 082533 120 576 gya_4610 1.png"},
    {"time_into_an_untimed_recording", "{recording}_{time}", false, SURFACE, "gya_4610_+0h01m23s.png"},
    {"date_of_an_untimed_recording_is_empty", "{date}{recording}", false, SURFACE, "gya_4610.png"},
    {"fields_of_no_broadcast_are_empty", "{station}-{product}-{chart}", true, UNSCHEDULED, "--3.png"},
    {"a_template_of_nothing_still_names", "{station}", true, UNSCHEDULED, "chart.png"},
    {"png_given_is_not_doubled", "{station}.PNG", true, SURFACE, "GYA.png"},
    {"slashes_make_no_directory", "../{station}/{product}", true, SURFACE, "_GYA_Surface_analysis.png"},
    {"a_product_with_slashes_and_colons", "{product}", true, {1, "NOJ", "Ice: 24/48 h?", 120, 576},
     "Ice__24_48_h_.png"},
    {"a_product_with_a_control_character", "{product}", true, {1, "NOJ", "Ice\x01\x7f", 120, 576}, "Ice__.png"},
    {"windows_forbidden_characters", "a*b?c\"d<e>f|g\\h", true, SURFACE, "a_b_c_d_e_f_g_h.png"},
    {"dos_device", "{station}", true, {1, "CON", "x", 120, 576}, "_CON.png"},
    {"trailing_dots_and_spaces", "{station}. . ", true, SURFACE, "GYA.png"},
    {"long_product_is_cut", "{product}", true, {1, "GYA", std::string(150, 'x'), 120, 576},
     std::string(100, 'x') + ".png"},
    // 61 bytes and 20 two-byte characters: the 20th would end at byte 101.
    {"long_utf8_is_cut_between_characters", "x{product}", true, {1, "GYA", std::string(60, 'x') + repeated("\xc3\xa9", 22), 120, 576},
     "x" + std::string(60, 'x') + repeated("\xc3\xa9", 19) + ".png"},
};

INSTANTIATE_TEST_SUITE_P(Names, ANameTemplate, ::testing::ValuesIn(TEMPLATE_CASES),
                         [](const ::testing::TestParamInfo<TemplateCase>& param) { return param.param.name; });

TEST(ChartNaming, ATemplatesFieldsAreKnownAndItsBracesPair) {
    EXPECT_EQ(name_template_fault("{station}_{product}_{date}{time}{lpm}{ioc}{recording}{chart}"), "");
    EXPECT_EQ(name_template_fault("no fields at all"), "");
    EXPECT_NE(name_template_fault("{stations}").find("no field {stations}: the fields are {station}, {product}"),
              std::string::npos);
    EXPECT_NE(name_template_fault("{station").find("without its }"), std::string::npos);
    EXPECT_NE(name_template_fault("station}").find("without its {"), std::string::npos);
    EXPECT_NE(name_template_fault("{}").find("no field {}"), std::string::npos);
}

TEST(ChartNaming, ASafeNameHasNoDotsToClimbBy) {
    for (const char* name : {"..", ".", "...", " . ", "/", ""}) {
        EXPECT_EQ(safe_file_name(name), name[0] == '/' ? "_" : "chart") << name;
    }
    EXPECT_EQ(safe_file_name(".hidden"), "hidden");
    EXPECT_EQ(safe_file_name("a..b...c"), "a.b.c");
    EXPECT_EQ(safe_file_name("aux.chart"), "_aux.chart");
    EXPECT_EQ(safe_file_name("auxiliary"), "auxiliary");
}

TEST(BatchProgress, OneLineARecordingWithTheTimeLeft) {
    struct ProgressCase {
        RecordingProgress progress;
        size_t columns;
        std::string line;
    };
    // The time left is the time spent x (1 - done) / done: a quarter done in 30 s leaves 90 s.
    // With 0.999 done after 600 s, the 0.6 s left are rounded up to 0:01, while the percentage is
    // cut to 99. A name too long loses its beginning: 18 columns of figures and 12 of name fill
    // the 30.
    const ProgressCase cases[] = {
        // Names stand in one column, whether the time left is told or not yet.
        {{"a.wav", 0, 0}, 79, "   0%" + std::string(13, ' ') + "a.wav"},
        {{"a.wav", 0.005, 2}, 79, "   0%" + std::string(13, ' ') + "a.wav"},  // too early to tell the time
        {{"a.wav", 0.25, 30}, 79, "  25%  1:30 left  a.wav"},
        {{"a.wav", 0.999, 600}, 79, "  99%  0:01 left  a.wav"},
        {{"/archive/a-very-long-name.wav", 0.5, 10}, 30, "  50%  0:10 left  ...-name.wav"},
    };
    for (const ProgressCase& c : cases) {
        EXPECT_EQ(progress_line(c.progress, c.columns), c.line) << c.progress.name;
    }
}

TEST(BatchProgress, WhatADecoderSaysOfItsProgressIsReadBack) {
    EXPECT_DOUBLE_EQ(progress_said(progress_saying(0.4213)), 0.4213);
    // A negative answer means that the line tells no progress: the fraction is outside 0 to 1, is
    // no number, or the message is another one.
    for (const char* line : {"progress 1.5", "progress -0.1", "progress x", "chart 1: start +0:00:00", "progress"}) {
        EXPECT_LT(progress_said(line), 0) << line;
    }
}

}  // namespace
