// A station's schedule read from its text, and the broadcast a chart's start falls to.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "decode/broadcast_schedule.hpp"

namespace {

using namespace decode;

struct GoodLine {
    std::string name;
    std::string line;
    Broadcast broadcast;
};

void PrintTo(const GoodLine& c, std::ostream* out) { *out << c.name; }

class AGoodLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(AGoodLine, IsOneBroadcast) {
    const GoodLine& c = GetParam();
    const auto parsed = parse_schedule(c.line);
    ASSERT_TRUE(std::holds_alternative<Schedule>(parsed)) << schedule_error_text(std::get<ScheduleError>(parsed));
    const Schedule& schedule = std::get<Schedule>(parsed);
    ASSERT_EQ(schedule.broadcasts.size(), 1u);
    const Broadcast& b = schedule.broadcasts[0];
    EXPECT_EQ(b.minute_of_day, c.broadcast.minute_of_day);
    EXPECT_EQ(b.station, c.broadcast.station);
    EXPECT_EQ(b.lpm, c.broadcast.lpm);
    EXPECT_EQ(b.ioc, c.broadcast.ioc);
    EXPECT_EQ(b.product, c.broadcast.product);
}

const GoodLine GOOD_LINES[] = {
    {"speed_and_ioc", "08:24 GYA 120/576 Surface analysis", {8 * 60 + 24, "GYA", 120, 576, "Surface analysis"}},
    {"no_speed", "08:24 GYA Surface analysis", {8 * 60 + 24, "GYA", 0, 0, "Surface analysis"}},
    {"midnight", "00:00 NOJ 120/576 Ice", {0, "NOJ", 120, 576, "Ice"}},
    {"last_minute", "23:59 DDH 120/576 Sea state", {23 * 60 + 59, "DDH", 120, 576, "Sea state"}},
    {"one_digit_hour", "8:05 JMH 60/288 Wave", {8 * 60 + 5, "JMH", 60, 288, "Wave"}},
    {"spaces_and_tabs_fold", "  06:00\tKVM70   120/576  Sea \t surface   temperature ",
     {6 * 60, "KVM70", 120, 576, "Sea surface temperature"}},
    {"trailing_comment", "11:00 GYA 120/576 Schedule  # the station's own list", {11 * 60, "GYA", 120, 576, "Schedule"}},
    {"windows_line_end", "09:30 DDK 120/576 Prognosis 36h\r", {9 * 60 + 30, "DDK", 120, 576, "Prognosis 36h"}},
    {"product_with_numbers", "12:00 NMC 120/576 500 hPa 48 h", {12 * 60, "NMC", 120, 576, "500 hPa 48 h"}},
    {"product_of_one_word", "17:40 ZKLF 120/576 Satellite", {17 * 60 + 40, "ZKLF", 120, 576, "Satellite"}},
    {"slow_speed", "03:10 HSW 90/576 Swell", {3 * 60 + 10, "HSW", 90, 576, "Swell"}},
    {"product_with_accent", "14:00 FQ 120/576 Pr\xc3\xa9vision", {14 * 60, "FQ", 120, 576, "Pr\xc3\xa9vision"}},
};

INSTANTIATE_TEST_SUITE_P(Schedule, AGoodLine, ::testing::ValuesIn(GOOD_LINES),
                         [](const ::testing::TestParamInfo<GoodLine>& param) { return param.param.name; });

struct BadLine {
    std::string name;
    std::string text;
    int line_number;
    std::string told;  // a part of the message
};

void PrintTo(const BadLine& c, std::ostream* out) { *out << c.name; }

class ABadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(ABadLine, IsToldWithItsNumber) {
    const BadLine& c = GetParam();
    const auto parsed = parse_schedule(c.text);
    ASSERT_TRUE(std::holds_alternative<ScheduleError>(parsed)) << c.text;
    const ScheduleError& error = std::get<ScheduleError>(parsed);
    EXPECT_EQ(error.line_number, c.line_number);
    EXPECT_NE(error.message.find(c.told), std::string::npos) << error.message;
    EXPECT_EQ(schedule_error_text(error).rfind("line " + std::to_string(c.line_number) + ": ", 0), 0u);
}

const std::string GOOD = "08:24 GYA 120/576 Surface analysis\n";

const BadLine BAD_LINES[] = {
    {"hour_24", "24:00 GYA Surface analysis", 1, "HH:MM"},
    {"minute_60", "08:60 GYA Surface analysis", 1, "HH:MM"},
    {"one_digit_minute", "08:5 GYA Surface analysis", 1, "HH:MM"},
    {"no_colon", "0824 GYA Surface analysis", 1, "HH:MM"},
    {"negative_hour", "-1:30 GYA Surface analysis", 1, "HH:MM"},
    {"letters_for_time", "ab:cd GYA Surface analysis", 1, "HH:MM"},
    {"station_first", "GYA 08:24 Surface analysis", 1, "HH:MM"},
    {"time_alone", GOOD + "# a comment\n\n09:00", 4, "station"},
    {"no_product", GOOD + "09:00 GYA", 2, "no product"},
    {"no_product_after_speed", GOOD + GOOD + "09:00 GYA 120/576", 3, "no product"},
    {"speed_not_a_fax_speed", "09:00 GYA 100/576 Surface", 1, "100 lines"},
    {"ioc_mistyped", "\n09:00 GYA 120/567 Surface", 2, "IOC"},
    {"speed_without_ioc", "09:00 GYA 120/ Surface", 1, "LPM/IOC"},
    {"two_slashes", "09:00 GYA 120/576/2 Surface", 1, "LPM/IOC"},
    {"windows_lines", "08:24 GYA Surface analysis\r\n\r\n9:7 GYA Wave\r\n", 3, "HH:MM"},
};

INSTANTIATE_TEST_SUITE_P(Schedule, ABadLine, ::testing::ValuesIn(BAD_LINES),
                         [](const ::testing::TestParamInfo<BadLine>& param) { return param.param.name; });

TEST(BroadcastSchedule, CommentsAndBlankLinesAreNoBroadcasts) {
    const auto parsed = parse_schedule("# GYA, an example\n\n   \n\t# indented\n08:24 GYA Surface analysis\n");
    ASSERT_TRUE(std::holds_alternative<Schedule>(parsed));
    EXPECT_EQ(std::get<Schedule>(parsed).broadcasts.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Schedule>(parse_schedule("")));
    EXPECT_TRUE(std::get<Schedule>(parse_schedule("")).broadcasts.empty());
}

// The example shipped beside the program stays one that the program reads.
TEST(BroadcastSchedule, TheExampleScheduleIsRead) {
    const std::filesystem::path example = std::filesystem::path(ZELKORA_README).parent_path() / "docs/schedule-example.txt";
    std::ifstream in(example);
    ASSERT_TRUE(in) << example;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto parsed = parse_schedule(text);
    ASSERT_TRUE(std::holds_alternative<Schedule>(parsed)) << schedule_error_text(std::get<ScheduleError>(parsed));
    EXPECT_GE(std::get<Schedule>(parsed).broadcasts.size(), 5u);
    EXPECT_NE(text.find("EXAMPLE"), std::string::npos);
}

std::int64_t utc(int day, int hours, int minutes, int seconds = 0) {
    using namespace std::chrono;
    const sys_days date = year{2027} / January / day;
    return date.time_since_epoch().count() * 86400 + hours * 3600 + minutes * 60 + seconds;
}

Schedule schedule_of(const std::string& text) { return std::get<Schedule>(parse_schedule(text)); }

TEST(BroadcastSchedule, AChartTakesTheNearestBroadcastWithinTenMinutes) {
    const Schedule schedule = schedule_of(
        "00:05 GYA 120/576 Midnight analysis\n"
        "08:00 GYA 120/576 Surface analysis\n"
        "08:12 GYA 120/576 Wave height\n"
        "23:58 GYA 120/576 Late prognosis\n");
    struct AtCase {
        std::int64_t start;
        const char* product;  // nullptr: none
    };
    const AtCase cases[] = {
        {utc(1, 8, 0), "Surface analysis"},
        {utc(1, 7, 50), "Surface analysis"},         // ten minutes early is still within reach
        {utc(1, 7, 49, 59), nullptr},                // a second more is not
        {utc(1, 8, 5, 59), "Surface analysis"},      // nearer the one before
        {utc(1, 8, 6, 1), "Wave height"},            // nearer the one after
        {utc(1, 8, 22), "Wave height"},
        {utc(1, 8, 22, 1), nullptr},
        {utc(2, 0, 1), "Late prognosis"},            // across midnight: 3 minutes to 23:58 the day before
        {utc(2, 0, 3), "Midnight analysis"},
        {utc(1, 23, 59), "Late prognosis"},
        {utc(1, 12, 0), nullptr},
    };
    for (const AtCase& c : cases) {
        const Broadcast* b = broadcast_at(schedule, c.start);
        if (c.product == nullptr) {
            EXPECT_EQ(b, nullptr) << c.start << " took " << (b ? b->product : "");
        } else {
            ASSERT_NE(b, nullptr) << c.start;
            EXPECT_EQ(b->product, c.product) << c.start;
        }
    }
    EXPECT_EQ(broadcast_at(Schedule{}, utc(1, 8, 0)), nullptr);
}

TEST(BroadcastSchedule, TheBroadcastsThatNoChartTookAreMissed) {
    const Schedule schedule = schedule_of(
        "08:00 GYA 120/576 Surface analysis\n"
        "08:24 GYA 120/576 Wave height\n"
        "09:00 GYA 120/576 Sea ice\n"
        "23:55 GYA 120/576 Prognosis\n");
    const std::vector<std::int64_t> charts = {utc(1, 8, 1, 30), utc(1, 9, 3)};
    const std::vector<ScheduledBroadcast> missed = missed_broadcasts(schedule, utc(1, 7, 50), utc(1, 9, 30), charts);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].broadcast.product, "Wave height");
    EXPECT_EQ(missed[0].utc_seconds, utc(1, 8, 24));
    EXPECT_EQ(broadcast_text(missed[0].broadcast), "08:24 GYA Wave height");

    // A broadcast still within its reach at the span's end may yet come.
    EXPECT_TRUE(missed_broadcasts(schedule, utc(1, 8, 20), utc(1, 8, 33), {}).empty());
    EXPECT_EQ(missed_broadcasts(schedule, utc(1, 8, 20), utc(1, 8, 34), {}).size(), 1u);
    // Nor is one due before the span began missed.
    EXPECT_TRUE(missed_broadcasts(schedule, utc(1, 8, 1), utc(1, 8, 20), {}).empty());

    // Over a day's end, each day's broadcasts in time order.
    const std::vector<ScheduledBroadcast> two_days = missed_broadcasts(schedule, utc(1, 23, 0), utc(2, 8, 30), {});
    ASSERT_EQ(two_days.size(), 2u);
    EXPECT_EQ(two_days[0].utc_seconds, utc(1, 23, 55));
    EXPECT_EQ(two_days[1].utc_seconds, utc(2, 8, 0));
}

}  // namespace
