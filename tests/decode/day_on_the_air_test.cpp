// A short day on the air through the decoder: charts of every kind among
// noise, hiss, squelch, static and carriers, through standard input as a
// receiver program sends it, and again as a recording, whose report tells
// where in the day each chart started. What the decoder meets is asserted;
// the whole table is printed. script/day-on-the-air runs the full day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "support/case_names.hpp"
#include "support/day_on_the_air.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t DAY_RATE_HZ = 8000;
constexpr unsigned RENDER_THREADS = 4;
constexpr size_t WAV_HEADER_BYTES = 44;

void put_le(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

void write_day_wav(const fs::path& path, const DayPlan& plan) {
    std::ofstream out(path, std::ios::binary);
    const auto data_bytes = static_cast<uint32_t>(plan.samples * 2);
    out << "RIFF";
    put_le(out, 36 + data_bytes, 4);
    out << "WAVEfmt ";
    for (const auto& [value, bytes] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {plan.sample_rate_hz, 4},
                                      {plan.sample_rate_hz * 2, 4}, {2u, 2}, {16u, 2}}) {
        put_le(out, value, bytes);
    }
    out << "data";
    put_le(out, data_bytes, 4);
    DayRenderer renderer(plan, RENDER_THREADS);
    std::vector<int16_t> block(1 << 16);
    while (const size_t n = renderer.render(block)) {
        for (size_t i = 0; i < n; ++i) {
            put_le(out, static_cast<uint16_t>(block[i]), 2);
        }
    }
}

struct ShortDay {
    std::string name;
    uint64_t seed;
    double hours;
};

void PrintTo(const ShortDay& day, std::ostream* out) { *out << day.name; }

class DayOnTheAir : public ::testing::TestWithParam<ShortDay> {};

TEST_P(DayOnTheAir, EveryTransmissionGivesAChartAtItsSpeedAndNoneComesFromTheAirBetween) {
    const ShortDay& day = GetParam();
    const TempDrive drive;
    const DayPlan plan = plan_day(day.seed, day.hours, DAY_RATE_HZ);
    const fs::path wav = drive.dir() / "day.wav";
    write_day_wav(wav, plan);
    fs::create_directory(drive.dir() / "stream");
    fs::create_directory(drive.dir() / "recording");

    const RunResult stream = run_program_in_shell(
        {"decode", "-", "--rate", std::to_string(DAY_RATE_HZ), "--keep-going", "--out-dir",
         (drive.dir() / "stream").string()},
        {"tail -c +" + std::to_string(WAV_HEADER_BYTES + 1) + " " + shell_quoted(wav.string()) + " |", "", ""});
    const RunResult recording = run_program_in_shell(
        {"decode", wav.string(), "--keep-going", "--out-dir", (drive.dir() / "recording").string()}, {});
    ASSERT_EQ(stream.exit_status, 0) << stream.err;
    ASSERT_EQ(recording.exit_status, 0) << recording.err;

    const DayScore through_stdin = score_day(plan.transmissions, plan.gaps, DAY_RATE_HZ, read_report(stream.err));
    const DayScore timed = score_day(plan.transmissions, plan.gaps, DAY_RATE_HZ, read_report(recording.err));
    std::cout << "through standard input:\n" << through_stdin.table << through_stdin.worst
              << "as a recording, timed:\n" << timed.table << timed.worst;

    ASSERT_TRUE(timed.timed);
    for (const DayScore* score : {&through_stdin, &timed}) {
        EXPECT_EQ(score->missed, 0);
        EXPECT_EQ(score->wrong_speed, 0);
    }
    EXPECT_EQ(timed.extra_in_air, 0) << "charts made from noise, hiss, squelch, carriers or static";
}

INSTANTIATE_TEST_SUITE_P(ShortDays, DayOnTheAir,
                         ::testing::Values(ShortDay{"seed_1_ninety_minutes", 1, 1.5},
                                           ShortDay{"seed_2_ninety_minutes", 2, 1.5}),
                         NamedByPrintTo());

// A day of the demo transmitter and a station's schedule, through standard
// input from a start the user gives: each chart takes its broadcast's name,
// and the one broadcast that was not sent is told as missed.
constexpr std::int64_t SECONDS_PER_MINUTE = 60;
constexpr std::int64_t REACH_MINUTES = 10;
// 2027-01-01T06:00:00Z
constexpr std::int64_t DAY_START_UTC = 1798783200;
constexpr const char* DAY_START_TEXT = "2027-01-01T06:00:00Z";

std::string hh_mm(std::int64_t utc_seconds) {
    const std::int64_t minute_of_day = utc_seconds / SECONDS_PER_MINUTE % (24 * 60);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minute_of_day / 60), static_cast<int>(minute_of_day % 60));
    return text;
}

std::string product_of(size_t i) {
    static const char* const PRODUCTS[] = {"Surface analysis", "Wave height", "Sea ice",         "Swell period",
                                           "Prognosis 24h",    "Prognosis 48h", "Satellite image", "Sea temperature"};
    const size_t kinds = std::size(PRODUCTS);
    return std::string(PRODUCTS[i % kinds]) + (i >= kinds ? " " + std::to_string(i / kinds + 1) : "");
}

std::string underscored(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// A minute of the day that no transmission comes near: reach and a minute more either side of all it sends.
std::optional<std::int64_t> minute_of_no_transmission(const DayPlan& plan) {
    const auto utc = [&](uint64_t sample) { return DAY_START_UTC + static_cast<std::int64_t>(sample / plan.sample_rate_hz); };
    const std::int64_t clear = (REACH_MINUTES + 1) * SECONDS_PER_MINUTE;
    for (std::int64_t due = DAY_START_UTC + SECONDS_PER_MINUTE; due + clear <= utc(plan.samples); due += SECONDS_PER_MINUTE) {
        if (std::none_of(plan.transmissions.begin(), plan.transmissions.end(), [&](const DayTransmission& t) {
                return due > utc(t.start_sample) - clear && due < utc(t.end_sample) + clear;
            })) {
            return due;
        }
    }
    return std::nullopt;
}

class DayOnTheAirScheduled : public ::testing::TestWithParam<ShortDay> {};

TEST_P(DayOnTheAirScheduled, EachChartTakesItsBroadcastsNameAndTheBroadcastNotSentIsMissed) {
    const ShortDay& day = GetParam();
    const TempDrive drive;
    const DayPlan plan = plan_day(day.seed, day.hours, DAY_RATE_HZ);
    const std::optional<std::int64_t> not_sent = minute_of_no_transmission(plan);
    ASSERT_TRUE(not_sent) << "the day has no room for a broadcast that is not sent";
    std::string schedule = "# an example station's day\n" + hh_mm(*not_sent) + " XFA 120/576 Never sent\n";
    for (size_t i = 0; i < plan.transmissions.size(); ++i) {
        const DayTransmission& t = plan.transmissions[i];
        const std::int64_t due = DAY_START_UTC + static_cast<std::int64_t>(t.start_sample / DAY_RATE_HZ);
        schedule += hh_mm(due) + " XFA " + std::to_string(t.lpm) + "/" + std::to_string(t.ioc) + " " + product_of(i) + "\n";
    }
    std::ofstream(drive.dir() / "schedule.txt") << schedule;
    const fs::path wav = drive.dir() / "day.wav";
    write_day_wav(wav, plan);

    const RunResult run = run_program_in_shell(
        {"decode", "-", "--rate", std::to_string(DAY_RATE_HZ), "--start", DAY_START_TEXT, "--schedule",
         (drive.dir() / "schedule.txt").string(), "--out-dir", (drive.dir() / "charts").string()},
        {"tail -c +" + std::to_string(WAV_HEADER_BYTES + 1) + " " + shell_quoted(wav.string()) + " |", "", ""});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(drive.dir() / "charts")) {
        files.push_back(entry.path().filename().string());
    }
    for (size_t i = 0; i < plan.transmissions.size(); ++i) {
        const std::string named = "XFA_" + underscored(product_of(i)) + "_20270101-";
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.starts_with(named); }))
            << named << " (" << day_kind_name(plan.transmissions[i].kind) << ") is not among the charts:\n" << run.err;
    }
    const std::string missed = "zelkora decode: missed: " + hh_mm(*not_sent) + " XFA Never sent\n";
    EXPECT_NE(run.err.find(missed), std::string::npos) << schedule << run.err;
    size_t told = 0;
    for (size_t at = run.err.find("missed:"); at != std::string::npos; at = run.err.find("missed:", at + 1)) {
        ++told;
    }
    EXPECT_EQ(told, 1u) << schedule << run.err;
    // It is told as its reach passes, before the charts that come later (on seed 13, those from 06:54).
    for (size_t i = 0; i < plan.transmissions.size(); ++i) {
        const std::int64_t due = DAY_START_UTC + static_cast<std::int64_t>(plan.transmissions[i].start_sample / DAY_RATE_HZ);
        if (due > *not_sent + (REACH_MINUTES + 1) * SECONDS_PER_MINUTE) {
            EXPECT_LT(run.err.find(missed), run.err.find("broadcast XFA " + product_of(i) + ",")) << run.err;
        }
    }
    std::cout << plan.transmissions.size() << " broadcasts sent, " << files.size() << " charts, missed told: "
              << hh_mm(*not_sent) << "\n";
}

INSTANTIATE_TEST_SUITE_P(ShortDays, DayOnTheAirScheduled,
                         ::testing::Values(ShortDay{"seed_1_two_hours", 1, 2.0}, ShortDay{"seed_13_two_hours", 13, 2.0}),
                         NamedByPrintTo());

// The scorer itself, on reports made from the truth: a perfect one, one with a
// chart missing, one with a fragment and a chart from a carrier.
class DayScorer : public ::testing::Test {
protected:
    void SetUp() override { plan_ = plan_day(7, 4.0, DAY_RATE_HZ); }

    std::string report_line(int number, double start_s, double stop_s, double lines, uint16_t lpm) const {
        const auto clock = [](double s) {
            const long t = std::lround(s);
            char text[32];
            std::snprintf(text, sizeof text, "+%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
            return std::string(text);
        };
        char line[512];
        std::snprintf(line, sizeof line,
                      "chart %d: start %s (phasing, no start tone), stop %s (stop tone), %d lines, %u lpm (found from "
                      "the phasing), line start from the phasing, edges 1500,2300 Hz, image_adjust -1860 (as given), "
                      "file day-%d.png\n",
                      number, clock(start_s).c_str(), clock(stop_s).c_str(), static_cast<int>(std::lround(lines)),
                      unsigned{lpm}, number);
        return line;
    }
    std::string perfect_report(size_t leave_out = SIZE_MAX) const {
        std::string report;
        int number = 0;
        for (size_t i = 0; i < plan_.transmissions.size(); ++i) {
            const DayTransmission& t = plan_.transmissions[i];
            if (i != leave_out) {
                report += report_line(++number, static_cast<double>(t.start_sample) / DAY_RATE_HZ,
                                      static_cast<double>(t.end_sample) / DAY_RATE_HZ, t.lines_heard, t.lpm);
            }
        }
        return report;
    }
    DayScore scored(const std::string& report) const {
        uint32_t rate = 0;
        std::vector<DayGap> gaps;
        const std::vector<DayTransmission> truth = read_truth(truth_text(plan_), rate, gaps);
        EXPECT_EQ(rate, DAY_RATE_HZ);
        EXPECT_EQ(truth.size(), plan_.transmissions.size());
        return score_day(truth, gaps, rate, read_report(report));
    }

    DayPlan plan_;
};

TEST_F(DayScorer, APerfectReportFindsEveryTransmission) {
    const DayScore score = scored(perfect_report());
    EXPECT_TRUE(score.timed);
    EXPECT_EQ(score.found, score.transmissions);
    EXPECT_EQ(score.missed + score.extra + score.line_errors + score.start_errors + score.wrong_speed, 0)
        << score.table << score.worst;
}

TEST_F(DayScorer, AMissingChartIsMissedAndNoOtherIsMatchedInItsPlace) {
    const DayScore score = scored(perfect_report(1));
    EXPECT_EQ(score.missed, 1);
    EXPECT_EQ(score.found, score.transmissions - 1);
    EXPECT_EQ(score.extra, 0);
}

TEST_F(DayScorer, AFragmentAndAChartFromACarrierAreExtra) {
    const DayTransmission& first = plan_.transmissions.front();
    const auto carrier = std::find_if(plan_.gaps.begin(), plan_.gaps.end(),
                                      [](const DayGap& g) { return g.kind == GapKind::carrier; });
    ASSERT_NE(carrier, plan_.gaps.end());
    const double first_s = static_cast<double>(first.start_sample) / DAY_RATE_HZ;
    const std::string report = report_line(90, first_s + 2, first_s + 20, 12, first.lpm) + perfect_report() +
                               report_line(91, static_cast<double>(carrier->start_sample) / DAY_RATE_HZ + 5,
                                           static_cast<double>(carrier->end_sample) / DAY_RATE_HZ - 5, 200, 120);
    const DayScore score = scored(report);
    EXPECT_EQ(score.found, score.transmissions - 1);  // the first has two charts
    EXPECT_EQ(score.extra, 2);
    EXPECT_EQ(score.extra_in_air, 1) << score.table;
}

TEST(DayPlan, ADayHoldsEveryKindAtAScheduleOfTwoToThreeAnHourAmongTheAirBetween) {
    const DayPlan plan = plan_day(3, 12.0, DAY_RATE_HZ);
    EXPECT_EQ(plan.samples, uint64_t{12 * 3600} * DAY_RATE_HZ);
    const double per_hour = static_cast<double>(plan.transmissions.size()) / 12.0;
    EXPECT_GE(per_hour, 1.8);
    EXPECT_LE(per_hour, 3.2);
    std::set<DayKind> kinds;
    std::set<GapKind> gaps;
    for (const DayTransmission& t : plan.transmissions) {
        kinds.insert(t.kind);
        // Tuned in during the picture, its line 0 went by unheard; else the picture comes after the start.
        if (t.kind == DayKind::late_picture) {
            EXPECT_LT(t.line0_sample, static_cast<double>(t.start_sample));
        } else {
            EXPECT_GT(t.line0_sample, static_cast<double>(t.start_sample));
        }
        EXPECT_LE(t.lines_heard, t.lines_sent + 1e-6);
    }
    for (const DayGap& g : plan.gaps) {
        gaps.insert(g.kind);
    }
    EXPECT_EQ(kinds.size(), day_kinds().size());
    EXPECT_EQ(gaps.size(), 5u);
    // A chart cut off with a carrier after it: the carrier comes at once.
    const auto cut = std::find_if(plan.transmissions.begin(), plan.transmissions.end(),
                                  [](const DayTransmission& t) { return t.kind == DayKind::no_stop_carrier; });
    ASSERT_NE(cut, plan.transmissions.end());
    EXPECT_TRUE(std::any_of(plan.gaps.begin(), plan.gaps.end(), [&](const DayGap& g) {
        return g.kind == GapKind::carrier && g.start_sample == cut->end_sample;
    }));
}

}  // namespace
