// The decoder's trial tables in small (tests/tools/decoder_trials prints them whole):
// seeded charts sent as full transmissions through shortwave channels, at several
// speeds, clock errors and sample rates, and picked up late, each decoded by
// `zelkora decode` and judged against the chart sent and the reference receiver.
// Each case asserts what the decoder holds to now and prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/decoder_trials.hpp"
#include "support/transmission_wav.hpp"

namespace {

void print_trial(const std::string& label, const TrialCase& trial, const TrialOutcome& o) {
    std::printf(
        "%-28s seed %-6llu %3u lpm %+5.0f ppm: %s, %d lines at %u lpm, PSNR %.1f (reference %.1f), slant %+.2f px\n",
        label.c_str(), static_cast<unsigned long long>(trial.setup.seed), unsigned{trial.setup.lpm},
        trial.setup.clock_ppm, o.found ? "found" : ("not found: " + o.why).c_str(), o.chart.lines, o.chart.lpm,
        o.decoded.psnr16_db, o.reference.psnr16_db, o.slant.pixels);
}

// The measures first: a tone through the resampler, and a chart placed where it was cut.

struct RateCase {
    uint32_t from_hz;
    uint32_t to_hz;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.from_hz << "_to_" << c.to_hz << "_hz"; }

class Resampling : public ::testing::TestWithParam<RateCase> {};

TEST_P(Resampling, KeepsAToneInTheFaxBandAsItWas) {
    constexpr double TONE_HZ = 2300;
    constexpr double SECONDS = 2;
    const RateCase c = GetParam();
    const auto tone = [&](uint32_t rate, size_t n) {
        return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * TONE_HZ * static_cast<double>(n) / rate));
    };
    std::vector<float> in(static_cast<size_t>(SECONDS * c.from_hz));
    for (size_t n = 0; n < in.size(); ++n) {
        in[n] = tone(c.from_hz, n);
    }
    const std::vector<float> out = resampled(in, c.from_hz, c.to_hz);
    ASSERT_EQ(out.size(), static_cast<size_t>(SECONDS * c.to_hz));
    // Away from the ends, where the filter runs out of samples.
    double error = 0;
    double power = 0;
    for (size_t n = out.size() / 4; n < out.size() * 3 / 4; ++n) {
        const double want = tone(c.to_hz, n);
        error += (out[n] - want) * (out[n] - want);
        power += want * want;
    }
    EXPECT_LT(10 * std::log10(error / power), -60.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Resampling,
                         ::testing::Values(RateCase{7119, 8000}, RateCase{7119, 11025}, RateCase{7119, 48000},
                                           RateCase{48000, 8000}, RateCase{11025, 8000}),
                         NamedByPrintTo());

struct PlacementCase {
    const char* name;
    int moment_line;
    int lines_later;  // the decoded chart starts this many lines after the moment's line
    int column_shift;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class StartPlacementOf : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(StartPlacementOf, ACutChartIsPlacedAtItsLineAndColumn) {
    const PlacementCase c = GetParam();
    const demo::Picture sent = seeded_chart(41, {640, 160}, ChartFamily::mixed);
    // Decoded pixel i shows sent pixel i - shift, from the line given on.
    const long first = static_cast<long>(c.moment_line + c.lines_later) * sent.width;
    demo::Picture decoded;
    decoded.width = sent.width;
    decoded.lines = sent.lines - c.moment_line - c.lines_later - 1;
    for (long i = 0; i < static_cast<long>(decoded.lines) * decoded.width; ++i) {
        decoded.grays.push_back(sent.grays[static_cast<size_t>(first + i - c.column_shift)]);
    }
    const StartPlacement place = place_start(decoded, sent, c.moment_line);
    EXPECT_TRUE(place.rows_told);
    EXPECT_TRUE(place.column_found);
    EXPECT_EQ(place.first_line_shown, c.moment_line + c.lines_later);
    EXPECT_NEAR(place.column_px, c.column_shift, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Cuts, StartPlacementOf,
                         ::testing::Values(PlacementCase{"at_its_line", 30, 0, 0},
                                           PlacementCase{"a_line_later", 30, 1, 0},
                                           PlacementCase{"a_few_columns_right", 12, 0, 3},
                                           PlacementCase{"far_left_and_lines_later", 50, 6, -200},
                                           PlacementCase{"nearly_half_a_line_right", 20, 2, 300}),
                         NamedByPrintTo());

// The drift told by the timing is the drift the picture shows: the reference receiver told a line
// a little long or short slants its chart as the line lengths say, either way.
class DriftOfTiming : public ::testing::TestWithParam<double> {};

TEST_P(DriftOfTiming, IsTheDriftThePictureShows) {
    const double line_ppm = GetParam();
    demo::Transmission t = trial_transmission(std::nullopt);
    t.picture = seeded_chart(23, {TRIAL_WIDTH, 120}, ChartFamily::text);
    demo::DemoTransmitter transmitter(t);
    const std::vector<float> audio = render_recording(transmitter);
    ReferenceInput input;
    input.samples = audio;
    input.sample_rate_hz = transmitter.sample_rate_hz();
    input.timing = line_timing_of(transmitter);
    input.timing.line_samples *= 1 + line_ppm * 1e-6;
    input.lines = t.picture.lines;
    input.width = t.picture.width;
    const demo::Picture slanted = reference_receive(input);
    const Slant slant = slant_of(band_starts(slanted, t.picture, score_chart(slanted, t.picture)));
    ASSERT_GE(slant.bands, 4);
    const double rate = transmitter.sample_rate_hz();
    const double told = drift_from_line_lengths(input.timing.line_samples / rate, line_timing_of(transmitter).line_samples / rate,
                                                t.picture.lines, t.picture.width);
    EXPECT_NEAR(told, -line_ppm * 1e-6 * TRIAL_WIDTH * (t.picture.lines - 1), 1e-9);
    // The bands' sub-pixel columns read a blurred chart up to a tenth of a pixel off, the slope
    // through them some 12 % short: the picture's measure is the rougher of the two.
    EXPECT_NEAR(slant.pixels, told, 0.15 * std::abs(told) + 0.03);
}

INSTANTIATE_TEST_SUITE_P(LineLengths, DriftOfTiming, ::testing::Values(-20.0, -5.0, 5.0, 20.0),
                         [](const ::testing::TestParamInfo<double>& ppm) {
                             return test_name_of((ppm.param < 0 ? "short_" : "long_") +
                                                 std::to_string(static_cast<int>(std::abs(ppm.param))) + "_ppm");
                         });

// The channel: the conditions that every draw comes through whole today, and the others.
const std::vector<std::string> FOUND_WHOLE = {"none_30db",          "none_20db",
                                              "flutter_30db",       "offset_minus_80hz",
                                              "offset_minus_40hz",  "offset_plus_40hz",
                                              "offset_plus_80hz",   "carrier_1700hz_minus_6db",
                                              "carrier_2500hz_0db", "static_1_per_s_plus_20db"};
// Of the others, those whose draws do not all give a chart at its speed yet.
const std::vector<std::string> SPEED_NOT_HELD = {"flutter_10db"};

constexpr int CHANNEL_DRAWS = 3;  // 120, 120 and 60 lpm
// Found whole in each draw, straight (less so through fading), and not far below the reference.
constexpr double CHANNEL_SLANT_LIMIT_PX = 0.7;
constexpr double FADED_SLANT_LIMIT_PX = 1.0;
constexpr double CHANNEL_PSNR_SHORT_OF_REFERENCE_DB = 13;

bool is_among(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class ChannelTrials : public ::testing::TestWithParam<std::string> {};

TEST_P(ChannelTrials, EveryDrawFoundWholeAtItsSpeedAndStraight) {
    const std::optional<ChannelCondition> condition = channel_condition_named(GetParam());
    ASSERT_TRUE(condition);
    std::vector<TrialCase> trials;
    for (int d = 0; d < CHANNEL_DRAWS; ++d) {
        trials.push_back(channel_draw(1, *condition, d));
    }
    std::vector<TrialOutcome> outcomes(trials.size());
    run_parallel(CHANNEL_DRAWS, CHANNEL_DRAWS, [&](int i) {
        outcomes[static_cast<size_t>(i)] = run_trial(trials[static_cast<size_t>(i)], *condition);
    });
    for (size_t i = 0; i < trials.size(); ++i) {
        const TrialOutcome& o = outcomes[i];
        print_trial(condition->label, trials[i], o);
        EXPECT_TRUE(o.found) << condition->label << ", seed " << trials[i].setup.seed << ": " << o.why;
        EXPECT_LE(std::abs(o.slant.pixels), condition->channel.fading ? FADED_SLANT_LIMIT_PX : CHANNEL_SLANT_LIMIT_PX)
            << condition->label << ", seed " << trials[i].setup.seed;
        EXPECT_GE(o.decoded.psnr16_db, o.reference.psnr16_db - CHANNEL_PSNR_SHORT_OF_REFERENCE_DB)
            << condition->label << ", seed " << trials[i].setup.seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Conditions, ChannelTrials, ::testing::ValuesIn(FOUND_WHOLE),
                         [](const ::testing::TestParamInfo<std::string>& c) { return c.param; });

// The conditions not come through whole yet: their draws are printed, and what holds already is
// asserted: a chart at its speed, wherever it holds.
TEST(ChannelTrialsToCome, TheOtherConditionsGiveAChartAtItsSpeed) {
    std::vector<ChannelCondition> conditions;
    for (const ChannelCondition& c : channel_conditions()) {
        if (!is_among(FOUND_WHOLE, c.name)) {
            conditions.push_back(c);
        }
    }
    constexpr int DRAWS = 3;
    std::vector<TrialOutcome> outcomes(conditions.size() * DRAWS);
    run_parallel(static_cast<int>(outcomes.size()), 4, [&](int i) {
        const ChannelCondition& c = conditions[static_cast<size_t>(i / DRAWS)];
        outcomes[static_cast<size_t>(i)] = run_trial(channel_draw(1, c, i % DRAWS), c);
    });
    int found = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const ChannelCondition& c = conditions[i / DRAWS];
        const TrialCase trial = channel_draw(1, c, static_cast<int>(i % DRAWS));
        const TrialOutcome& o = outcomes[i];
        print_trial(c.label, trial, o);
        found += o.found ? 1 : 0;
        if (!is_among(SPEED_NOT_HELD, c.name)) {
            EXPECT_GE(o.charts, 1) << c.label << ", seed " << trial.setup.seed;
            EXPECT_EQ(o.chart.lpm, trial.setup.lpm) << c.label << ", seed " << trial.setup.seed;
        }
    }
    RecordProperty("found", std::to_string(found) + " of " + std::to_string(outcomes.size()));
}

// The drift: a few seeds at the fastest and slowest clocks, at each end of the speeds.

struct DriftCase {
    const char* noise;
    std::optional<double> snr_db;
    uint16_t lpm;
    double drift_limit_px;
    double psnr_short_of_reference_db;  // the median's
};
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.noise << "_" << c.lpm << "_lpm"; }

class DriftTrials : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DriftTrials, StraightToAFractionOfAPixel) {
    const DriftCase c = GetParam();
    constexpr int SEEDS = 2;
    constexpr double PPMS[] = {-300, 300};
    std::vector<TrialCase> trials;
    for (int seed = 0; seed < SEEDS; ++seed) {
        for (const double ppm : PPMS) {
            trials.push_back(drift_case(1, seed, c.lpm, ppm, c.snr_db));
        }
    }
    std::vector<TrialOutcome> outcomes(trials.size());
    run_parallel(static_cast<int>(trials.size()), 4, [&](int i) {
        outcomes[static_cast<size_t>(i)] = run_trial(trials[static_cast<size_t>(i)], clear_channel(c.snr_db));
    });
    std::vector<double> decoded;
    std::vector<double> reference;
    for (size_t i = 0; i < trials.size(); ++i) {
        const TrialOutcome& o = outcomes[i];
        print_trial(c.noise, trials[i], o);
        EXPECT_TRUE(o.found) << "seed " << trials[i].setup.seed << ", " << trials[i].setup.clock_ppm
                             << " ppm: " << o.why;
        const Drift drift = drift_of(o);
        EXPECT_NE(drift.from, DriftFrom::none) << "seed " << trials[i].setup.seed;
        EXPECT_LE(drift.pixels, c.drift_limit_px)
            << "seed " << trials[i].setup.seed << ", " << trials[i].setup.clock_ppm << " ppm";
        ASSERT_TRUE(o.timing_drift_px.has_value()) << "seed " << trials[i].setup.seed;
        EXPECT_FALSE(o.timing_drift_from_adjust) << "the chart's file tells its line's length";
        EXPECT_LE(std::abs(*o.timing_drift_px), c.drift_limit_px) << "seed " << trials[i].setup.seed;
        decoded.push_back(o.decoded.psnr16_db);
        reference.push_back(o.reference.psnr16_db);
    }
    EXPECT_GE(spread_of(decoded, false).median, spread_of(reference, false).median - c.psnr_short_of_reference_db);
}

INSTANTIATE_TEST_SUITE_P(
    SpeedsAndNoise, DriftTrials,
    ::testing::Values(DriftCase{"clean", std::nullopt, 60, 0.15, 21}, DriftCase{"clean", std::nullopt, 120, 0.15, 10},
                      DriftCase{"clean", std::nullopt, 240, 0.15, 12}, DriftCase{"snr_20db", 20.0, 60, 0.3, 10},
                      DriftCase{"snr_20db", 20.0, 120, 0.3, 6}, DriftCase{"snr_20db", 20.0, 240, 0.3, 5}),
    NamedByPrintTo());

// Late starts: the draws of the table that come out whole today.

class LateStartTrials : public ::testing::TestWithParam<int> {};

std::string late_start_name(const ::testing::TestParamInfo<int>& info) {
    const LateStartCase late = late_start_case(1, info.param);
    return "draw_" + std::to_string(info.param) + "_" + std::string(family_name(late.family)) + "_" +
           std::to_string(late.trial.setup.lpm) + "_lpm";
}

TEST_P(LateStartTrials, TheSpeedTheColumnAndEveryLineAfterTheMoment) {
    const LateStartCase late = late_start_case(1, GetParam());
    const LateStartOutcome o = run_late_start(late);
    std::printf(
        "%s at %u lpm from %.1f s (line %d): %d chart(s) at %u lpm, column %+.2f px, %d of %d lines, PSNR %.1f\n",
        std::string(family_name(late.family)).c_str(), unsigned{late.trial.setup.lpm}, late.moment_s, o.moment_line,
        o.charts, o.lpm, o.column_px, o.decoded_lines, o.lines_after, o.psnr16_db);
    EXPECT_EQ(o.charts, 1);
    EXPECT_EQ(o.lpm, late.trial.setup.lpm);
    EXPECT_TRUE(o.column_found);
    EXPECT_LE(std::abs(o.column_px), 0.5);
    EXPECT_EQ(o.lines_lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, LateStartTrials, ::testing::Values(2, 3, 5, 7, 8, 9, 10, 11, 14, 15, 18, 19),
                         late_start_name);

// The off-air recordings picked up late, against their whole charts: the cuts that come out right today.

struct CutCase {
    const char* recording;
    double cut_s;
    uint32_t rate_hz;  // the cut resampled to; 0: the recording's own
    int adjust_units;  // how near the whole chart's image_adjust it comes today (3 is about 5 ppm)
};
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.recording << "_cut_at_" << c.cut_s << "_s";
    if (c.rate_hz != 0) {
        *os << "_at_" << c.rate_hz << "_hz";
    }
}

class RecordingCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(RecordingCuts, TheSpeedTheColumnAndTheLineLengthOfTheWholeChart) {
    const CutCase c = GetParam();
    const std::filesystem::path wav = std::filesystem::path(ZELKORA_SAMPLES_DIR) / (std::string(c.recording) + ".wav");
    if (!std::filesystem::exists(wav)) {
        GTEST_SKIP() << "no off-air recordings here (" << ZELKORA_SAMPLES_DIR << ")";
    }
    const RecordingCutOutcome o = run_recording_cut(wav, c.cut_s, c.rate_hz);
    std::printf(
        "%s cut at %.0f s: %d chart(s) at %u lpm, image_adjust %d (whole %d), column %+.2f px, from line %d, "
        "%d of %d lines, PSNR %.1f against the whole\n",
        c.recording, c.cut_s, o.charts, o.cut.lpm, o.cut.image_adjust, o.whole.image_adjust, o.place.column_px,
        o.place.first_line_shown, o.cut.lines, o.whole.lines, o.place.psnr16_db);
    ASSERT_EQ(o.charts, 1);
    EXPECT_EQ(o.cut.lpm, 120u);
    EXPECT_NEAR(o.cut.image_adjust, o.whole.image_adjust, c.adjust_units);
    EXPECT_TRUE(o.place.column_found);
    EXPECT_LE(std::abs(o.place.column_px), 0.5);
    EXPECT_TRUE(o.place.rows_told);
    EXPECT_GE(o.place.first_line_shown + o.cut.lines, o.whole.lines - 1) << "lines lost";
}

INSTANTIATE_TEST_SUITE_P(OffAir, RecordingCuts,
                         ::testing::Values(CutCase{"gya-surface-prognosis-t96", 30, 0, 10},
                                           CutCase{"gya-surface-prognosis-t96", 60, 0, 2},
                                           CutCase{"gya-surface-prognosis-t96", 90, 0, 5},
                                           CutCase{"gya-surface-prognosis-t96", 60, 11025, 2},
                                           CutCase{"gya-surface-prognosis-t96", 90, 48000, 5},
                                           CutCase{"gya-surface-prognosis-t24", 30, 0, 2},
                                           CutCase{"gya-surface-prognosis-t24", 60, 0, 2},
                                           CutCase{"gya-surface-prognosis-t24", 90, 0, 2},
                                           CutCase{"gya-surface-prognosis-t24", 30, 11025, 2},
                                           CutCase{"gya-surface-prognosis-t24", 60, 11025, 2},
                                           CutCase{"gya-surface-prognosis-t24", 90, 11025, 2},
                                           CutCase{"gya-surface-prognosis-t24", 60, 48000, 2}),
                         NamedByPrintTo());

// Sample rates: the same transmission heard at several.

TEST(SampleRateTrials, TheSameTransmissionGivesTheSameLineLengthAndChart) {
    const RateSource source = seeded_rate_source(1900);
    constexpr uint32_t RATES[] = {11025, 8000, 48000};  // the first is what the others are held to
    constexpr double LEAST_AGREEMENT_DB = 35;
    std::vector<RateOutcome> outcomes(std::size(RATES));
    run_parallel(static_cast<int>(std::size(RATES)), 3, [&](int i) {
        outcomes[static_cast<size_t>(i)] = run_rate_trial(source, RATES[static_cast<size_t>(i)]);
    });
    ASSERT_EQ(outcomes[0].charts, 1);
    for (const RateOutcome& o : outcomes) {
        ASSERT_EQ(o.charts, 1) << o.rate_hz << " Hz";
        const double agreement = agreement_db(o.chart.picture, outcomes[0].chart.picture);
        std::printf("%s at %u Hz: image_adjust %d, %d lines, %.1f dB against 11025 Hz (the reference's %.1f dB)\n",
                    source.label.c_str(), o.rate_hz, o.chart.image_adjust, o.chart.lines, agreement,
                    agreement_db(o.reference, outcomes[0].reference));
        EXPECT_NEAR(o.chart.image_adjust, outcomes[0].chart.image_adjust, 1) << o.rate_hz << " Hz";
        EXPECT_GE(agreement, LEAST_AGREEMENT_DB) << o.rate_hz << " Hz";
    }
}

TEST(SampleRateTrials, TheRecordingResampledGivesTheSameLineLengthAndChart) {
    const std::filesystem::path wav = std::filesystem::path(ZELKORA_SAMPLES_DIR) / "gya-surface-prognosis-t96.wav";
    if (!std::filesystem::exists(wav)) {
        GTEST_SKIP() << "no off-air recordings here (" << ZELKORA_SAMPLES_DIR << ")";
    }
    const RateSource source = recording_rate_source(wav);
    // 8000 Hz is printed beside them: below 11025 Hz the decoder reads at the
    // input's own rate, with no room above the band to choose its wider filter.
    constexpr uint32_t RATES[] = {11025, 22050, 48000, 8000};
    constexpr size_t HELD = 3;
    constexpr double LEAST_AGREEMENT_DB = 40;
    std::vector<RateOutcome> outcomes(std::size(RATES));
    run_parallel(static_cast<int>(std::size(RATES)), 4, [&](int i) {
        outcomes[static_cast<size_t>(i)] = run_rate_trial(source, RATES[static_cast<size_t>(i)]);
    });
    ASSERT_EQ(outcomes[0].charts, 1);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const RateOutcome& o = outcomes[i];
        ASSERT_EQ(o.charts, 1) << o.rate_hz << " Hz";
        const double agreement = agreement_db(o.chart.picture, outcomes[0].chart.picture);
        std::printf("%s at %u Hz: image_adjust %d, %d lines, %.1f dB against 11025 Hz\n", source.label.c_str(),
                    o.rate_hz, o.chart.image_adjust, o.chart.lines, agreement);
        if (i < HELD) {
            EXPECT_NEAR(o.chart.image_adjust, outcomes[0].chart.image_adjust, 1) << o.rate_hz << " Hz";
            EXPECT_GE(agreement, LEAST_AGREEMENT_DB) << o.rate_hz << " Hz";
        }
    }
}

}  // namespace
