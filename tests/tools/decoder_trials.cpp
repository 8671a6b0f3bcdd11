// The decoder's trial tables, as markdown:
//     decoder_trials [--table channel|drift|late|rates|all] [--draws N] [--seed-base N] [-j N]
//                    [--samples DIR] [--rate HZ] [--zelkora PATH] [--detail]
// channel: found whole, PSNR beside the reference and slant, over shortwave channels;
// drift:   the drift top to bottom and the PSNR over speeds, clock errors and noise;
// late:    charts picked up at random moments into the picture;
// rates:   the same transmission (and a real recording, resampled) at several sample rates.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/decoder_trials.hpp"

namespace {

struct Options {
    std::string table = "all";
    int draws = 0;  // 0: each table's own
    uint64_t seed_base = 1;
    int jobs = 0;
    std::string samples = ZELKORA_SAMPLES_DIR;
    bool detail = false;                      // every trial's own row after a table
    uint32_t rate_hz = TRIAL_SAMPLE_RATE_HZ;  // of the channel, drift and late-start trials
};

TrialCase at_rate(TrialCase trial, const Options& options) {
    trial.sample_rate_hz = options.rate_hz;
    return trial;
}

// Where a trial's drift was measured, as a table cell.
const char* drift_from_text(DriftFrom from) {
    switch (from) {
    case DriftFrom::picture: return "picture";
    case DriftFrom::timing: return "timing";
    case DriftFrom::image_adjust: return "image_adjust";
    case DriftFrom::none: return "-";
    }
    return "";
}

std::string optional_px_text(const std::optional<double>& px) {
    char text[32];
    if (!px) {
        return "--";
    }
    std::snprintf(text, sizeof text, "%+.2f", *px);
    return text;
}

// One trial's row, for --detail.
void print_trial_row(const std::string& label, const TrialCase& trial, const TrialOutcome& o) {
    const std::string family(family_name(seeded_layout(trial.setup.seed, trial.setup.size).family));
    std::printf(
        "| %s | %llu | %s | %u | %+.0f | %s | %d | %u | %d | %.1f | %.1f | %.1f | %+.2f (%d bands) | %s | %s | %+.2f | "
        "%+.2f | %s |\n",
        label.c_str(), static_cast<unsigned long long>(trial.setup.seed), family.c_str(), unsigned{trial.setup.lpm},
        trial.setup.clock_ppm, o.found ? "yes" : "**no**", o.chart.lines, o.chart.lpm, o.chart.image_adjust,
        o.decoded.psnr16_db, o.levels_fitted_psnr16_db, o.reference.psnr16_db, o.slant.pixels, o.slant.bands,
        optional_px_text(o.timing_drift_px).c_str(), drift_from_text(drift_of(o).from), o.column_px,
        o.reference_column_px, o.why.c_str());
}

void print_detail_header() {
    std::printf(
        "| case | seed | family | lpm | ppm | found | lines | decoded lpm | image_adjust | PSNR | levels fitted | "
        "reference | slant px (picture) | drift px (timing) | drift counted from | column px | reference column px | "
        "what went wrong |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

std::string db_text(double db) {
    if (std::isnan(db)) {
        return "--";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

std::string px_text(double px) {
    if (std::isnan(px)) {
        return "--";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", px);
    return text;
}

std::string signed_px_text(double px) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", px);
    return text;
}

// "lines 150 x2, 60 lpm": the reasons, each with how often.
std::string reasons_text(const std::vector<std::string>& reasons) {
    std::map<std::string, int> counts;
    for (const std::string& r : reasons) {
        if (!r.empty()) {
            ++counts[r];
        }
    }
    std::string text;
    for (const auto& [reason, count] : counts) {
        text += (text.empty() ? "" : "; ") + reason + (count > 1 ? " x" + std::to_string(count) : "");
    }
    return text;
}

const char* mark(bool met) { return met ? "yes" : "**no**"; }

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void channel_table(const Options& options) {
    const auto start = Clock::now();
    const int draws = options.draws > 0 ? options.draws : 12;
    const std::vector<ChannelCondition> conditions = channel_conditions();
    const int count = static_cast<int>(conditions.size()) * draws;
    std::vector<TrialOutcome> outcomes(static_cast<size_t>(count));
    run_parallel(count, options.jobs, [&](int i) {
        const ChannelCondition& c = conditions[static_cast<size_t>(i / draws)];
        outcomes[static_cast<size_t>(i)] =
            run_trial(at_rate(channel_draw(options.seed_base, c, i % draws), options), c);
    });
    std::printf("## Channel table\n\n");
    std::printf(
        "%d draws a condition (seed base %llu): charts %dx%d, mostly 120 lpm (a third at 60 and 90), clock "
        "within +-%.0f ppm, %.0f Hz; start tone %.0f s, phasing %.0f s, picture, stop tone %.0f s. "
        "Found: one chart, its lpm, lines within 1 %%, row shift 0, column shift within 1. "
        "PSNR on 16 steps over the draws found (levels fitted: the decoded grays first mapped by the gain and offset "
        "nearest the sent ones, so that what is left is timing and detail); slant = |drift| top to bottom at 640 "
        "wide, from the picture where three bands or more tell their column over half the chart's lines at least, "
        "else from the line length read against the one sent.\n\n",
        draws, static_cast<unsigned long long>(options.seed_base), CHANNEL_CHART_SIZE.width, CHANNEL_CHART_SIZE.lines,
        CLOCK_PPM_SPREAD, static_cast<double>(options.rate_hz), TRIAL_START_TONE_SECONDS, TRIAL_PHASING_SECONDS,
        TRIAL_STOP_TONE_SECONDS);
    std::printf(
        "| condition | found | PSNR decoded | levels fitted | PSNR reference | decoded - reference | slant mean | "
        "slant worst | what went wrong |\n|---|---|---|---|---|---|---|---|---|\n");
    int bar_misses = 0;
    for (size_t c = 0; c < conditions.size(); ++c) {
        std::vector<double> decoded, fitted, reference, slant, delta;
        std::vector<std::string> reasons;
        int found = 0;
        for (int d = 0; d < draws; ++d) {
            const TrialOutcome& o = outcomes[c * static_cast<size_t>(draws) + static_cast<size_t>(d)];
            reasons.push_back(o.why);
            if (o.found) {
                ++found;
                decoded.push_back(o.decoded.psnr16_db);
                fitted.push_back(o.levels_fitted_psnr16_db);
                reference.push_back(o.reference.psnr16_db);
                delta.push_back(o.decoded.psnr16_db - o.reference.psnr16_db);
                if (const Drift drift = drift_of(o); drift.from != DriftFrom::none) {
                    slant.push_back(drift.pixels);
                }
            }
        }
        const Spread s = spread_of(slant, true);
        const Spread gap = spread_of(delta, false);
        std::printf("| %s | %d/%d | %s | %s | %s | %s (worst %s) | %s | %s | %s |\n", conditions[c].label.c_str(),
                    found, draws, db_text(spread_of(decoded, false).mean).c_str(),
                    db_text(spread_of(fitted, false).mean).c_str(), db_text(spread_of(reference, false).mean).c_str(),
                    db_text(gap.mean).c_str(), db_text(gap.worst).c_str(), px_text(s.mean).c_str(),
                    px_text(s.worst).c_str(), reasons_text(reasons).c_str());
        const bool ten_db_fading = conditions[c].snr_db == 10.0 && conditions[c].channel.fading;
        const bool ten_db = conditions[c].snr_db == 10.0;
        const bool found_bar = ten_db ? (!ten_db_fading || 2 * found > draws) : found == draws;
        const bool psnr_bar = delta.empty() || gap.worst >= -0.5;
        bar_misses += (found_bar ? 0 : 1) + (psnr_bar ? 0 : 1);
    }
    std::printf(
        "\nBars missed (found in every draw down to 20 dB and at every mistuning, carrier and static; most at "
        "10 dB under fading; every found draw's PSNR >= reference - 0.5 dB): %d. Took %.0f s.\n\n",
        bar_misses, seconds_since(start));
    if (options.detail) {
        print_detail_header();
        for (int i = 0; i < count; ++i) {
            const ChannelCondition& c = conditions[static_cast<size_t>(i / draws)];
            print_trial_row(c.label, channel_draw(options.seed_base, c, i % draws), outcomes[static_cast<size_t>(i)]);
        }
        std::printf("\n");
    }
}

struct NoiseLevel {
    std::string label;
    std::optional<double> snr_db;
    double drift_bar_px;
};

void drift_table(const Options& options) {
    const auto start = Clock::now();
    const int draws = options.draws > 0 ? options.draws : 20;
    const std::vector<NoiseLevel> noises = {{"clean", std::nullopt, 0.15}, {"20 dB", 20.0, 0.3}, {"10 dB", 10.0, 0.5}};
    struct Cell {
        size_t noise;
        uint16_t lpm;
        double ppm;
    };
    std::vector<Cell> cells;
    for (size_t n = 0; n < noises.size(); ++n) {
        for (const uint16_t lpm : DRIFT_LPMS) {
            for (const double ppm : DRIFT_PPMS) {
                cells.push_back({n, lpm, ppm});
            }
        }
    }
    const int count = static_cast<int>(cells.size()) * draws;
    std::vector<TrialOutcome> outcomes(static_cast<size_t>(count));
    run_parallel(count, options.jobs, [&](int i) {
        const Cell& cell = cells[static_cast<size_t>(i / draws)];
        const NoiseLevel& noise = noises[cell.noise];
        outcomes[static_cast<size_t>(i)] =
            run_trial(at_rate(drift_case(options.seed_base, i % draws, cell.lpm, cell.ppm, noise.snr_db), options),
                      clear_channel(noise.snr_db));
    });
    std::printf("## Drift table\n\n");
    std::printf(
        "%d seeds a cell (seed base %llu), charts %dx%d decoded at 640 wide, %.0f Hz, full transmissions "
        "(phasing %.0f s). Drift: |fitted change of the line start| top to bottom, sub-pixel, in px. "
        "PSNR on 16 steps. A seed's drift is measured on the picture where its chart was compared and three "
        "bands or more told their column, over half its lines at least; where the picture cannot tell it (too "
        "noisy or too plain), from the timing: the decoder's line length (the chart's zelkora:line-seconds, or, "
        "coarser by a tenth of a pixel or two, its image_adjust from a decoder that writes none) against the one "
        "sent, times the lines (\"drift from picture / timing\" counts the seeds each way; \"not measured\": no "
        "chart; such a cell misses the bar); \"found\" is whole at its speed as in the channel table. \"timing's "
        "drift worst\": every seed's drift from its timing alone, beside it.\n\n",
        draws, static_cast<unsigned long long>(options.seed_base), DRIFT_CHART_SIZE.width, DRIFT_CHART_SIZE.lines,
        static_cast<double>(options.rate_hz), TRIAL_PHASING_SECONDS);
    int drift_missed = 0;
    int psnr_missed = 0;
    for (size_t n = 0; n < noises.size(); ++n) {
        std::printf("### %s (drift bar %.2f px)\n\n", noises[n].label.c_str(), noises[n].drift_bar_px);
        std::printf(
            "| lpm | ppm | found | drift from picture / timing | drift median | drift worst | timing's drift worst | "
            "column median | PSNR median | PSNR worst | levels fitted median | reference median | reference worst | "
            "reference drift worst | drift bar | PSNR bar | what went wrong |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].noise != n) {
                continue;
            }
            std::vector<double> drift, psnr, reference, reference_drift, column, fitted;
            std::vector<std::string> reasons;
            int found = 0;
            int unmeasured = 0;
            int from_timing = 0;
            std::vector<double> timing_drift;
            for (int d = 0; d < draws; ++d) {
                const TrialOutcome& o = outcomes[c * static_cast<size_t>(draws) + static_cast<size_t>(d)];
                found += o.found ? 1 : 0;
                reasons.push_back(o.why);
                reference.push_back(o.reference.psnr16_db);
                reference_drift.push_back(std::abs(o.reference_slant.pixels));
                const Drift measured = drift_of(o);
                if (measured.from == DriftFrom::none) {
                    ++unmeasured;
                } else {
                    drift.push_back(measured.pixels);
                    from_timing += measured.from == DriftFrom::picture ? 0 : 1;
                }
                if (o.decoded.compared && o.slant.bands > 0) {
                    column.push_back(o.column_px);
                }
                if (o.timing_drift_px) {
                    timing_drift.push_back(std::abs(*o.timing_drift_px));
                }
                psnr.push_back(o.decoded.compared ? o.decoded.psnr16_db : 0.0);
                fitted.push_back(o.decoded.compared ? o.levels_fitted_psnr16_db : 0.0);
            }
            const Spread ds = spread_of(drift, true);
            const Spread ps = spread_of(psnr, false);
            const Spread rs = spread_of(reference, false);
            const bool drift_met = unmeasured == 0 && found == draws && ds.worst <= noises[n].drift_bar_px;
            const bool psnr_met = ps.median >= rs.median && ps.worst >= rs.worst - 1.0;
            drift_missed += drift_met ? 0 : 1;
            psnr_missed += psnr_met ? 0 : 1;
            const std::string worst_text = px_text(ds.worst) +
                                           (unmeasured > 0 ? " (" + std::to_string(unmeasured) + " not measured)" : "");
            std::printf("| %u | %+.0f | %d/%d | %d / %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                        unsigned{cells[c].lpm}, cells[c].ppm, found, draws, draws - unmeasured - from_timing,
                        from_timing, px_text(ds.median).c_str(), worst_text.c_str(),
                        px_text(spread_of(timing_drift, true).worst).c_str(),
                        signed_px_text(spread_of(column, false).median).c_str(),
                        db_text(ps.median).c_str(), db_text(ps.worst).c_str(),
                        db_text(spread_of(fitted, false).median).c_str(), db_text(rs.median).c_str(),
                        db_text(rs.worst).c_str(), px_text(spread_of(reference_drift, true).worst).c_str(), mark(drift_met), mark(psnr_met),
                        reasons_text(reasons).c_str());
        }
        std::printf("\n");
    }
    std::printf(
        "Cells missing the drift bar (every seed found and within it): %d of %zu; missing the PSNR bar (median "
        ">= the reference's median, worst >= the reference's worst - 1 dB): %d of %zu. Column: the median "
        "sub-pixel line start against the sent chart. Took %.0f s.\n\n",
        drift_missed, cells.size(), psnr_missed, cells.size(), seconds_since(start));
    if (options.detail) {
        print_detail_header();
        for (int i = 0; i < count; ++i) {
            const Cell& cell = cells[static_cast<size_t>(i / draws)];
            const NoiseLevel& noise = noises[cell.noise];
            print_trial_row(noise.label, drift_case(options.seed_base, i % draws, cell.lpm, cell.ppm, noise.snr_db),
                            outcomes[static_cast<size_t>(i)]);
        }
        std::printf("\n");
    }
}

// The decoder's words for where a line start came from, as short as a table cell.
std::string line_start_said(const std::string& said) {
    for (const char* source : {"phasing left", "phasing", "stop tone", "frame", "margins", "guess"}) {
        if (said.find(source) != std::string::npos) {
            return source;
        }
    }
    return said.empty() ? "-" : said;
}

void late_table(const Options& options) {
    const auto start = Clock::now();
    const int draws = options.draws > 0 ? options.draws : 20;
    std::vector<LateStartCase> cases;
    for (int d = 0; d < draws; ++d) {
        cases.push_back(late_start_case(options.seed_base, d));
        cases.back().trial.sample_rate_hz = options.rate_hz;
    }
    std::vector<LateStartOutcome> outcomes(cases.size());
    run_parallel(draws, options.jobs,
                 [&](int i) { outcomes[static_cast<size_t>(i)] = run_late_start(cases[static_cast<size_t>(i)]); });
    std::printf("## Late-start table\n\n");
    std::printf(
        "%d moments (seed base %llu), charts %dx%d of several families, at %.0f dB, %.0f Hz, the recording "
        "beginning at the moment and running on to the stop tone. Column: where the decoded lines start against "
        "the sent ones (sub-pixel, 640 wide); line start: what the decoder found it by; lost: whole lines sent "
        "after the moment less the lines decoded; first line shown: the sent line that the chart's first line "
        "shows (?: the chart's lines repeat too closely to tell). \"(whole)\": the column to a whole pixel only, where the chart cannot tell a fraction.\n\n",
        draws, static_cast<unsigned long long>(options.seed_base), LATE_CHART_SIZE.width, LATE_CHART_SIZE.lines,
        LATE_SNR_DB, static_cast<double>(options.rate_hz));
    std::printf(
        "| seed | family | lpm | moment | line | decoded lpm | charts | column px | line start | first line shown | "
        "lines decoded / after | lost | PSNR | pass |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    int passed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const LateStartCase& c = cases[i];
        const LateStartOutcome& o = outcomes[i];
        passed += o.pass ? 1 : 0;
        const std::string column =
            o.column_found ? signed_px_text(o.column_px) : signed_px_text(o.column_px) + " (whole)";
        const std::string first = o.rows_told ? std::to_string(o.first_line_shown) : "?";
        std::printf("| %llu | %s | %u | %.1f s | %d | %u | %d | %s | %s | %s | %d / %d | %d | %s | %s |\n",
                    static_cast<unsigned long long>(c.trial.setup.seed), std::string(family_name(c.family)).c_str(),
                    unsigned{c.trial.setup.lpm}, c.moment_s, o.moment_line, o.lpm, o.charts, column.c_str(),
                    line_start_said(o.line_start).c_str(), first.c_str(), o.decoded_lines, o.lines_after, o.lines_lost, db_text(o.psnr16_db).c_str(),
                    o.pass ? "yes" : ("**no**: " + o.why).c_str());
    }
    std::printf("\nPassed (one chart, speed right, column within 0.5 px, no line lost): %d of %d. Took %.0f s.\n\n",
                passed, draws, seconds_since(start));
    constexpr double CUTS_S[] = {30, 60, 90};
    constexpr uint32_t CUT_RATES_HZ[] = {0, 11025, 48000};  // 0: the recording's own
    struct Cut {
        std::filesystem::path recording;
        double seconds;
        uint32_t rate_hz;
    };
    std::vector<Cut> cuts;
    for (const char* name : {"gya-surface-prognosis-t96.wav", "gya-surface-prognosis-t24.wav"}) {
        const std::filesystem::path recording = std::filesystem::path(options.samples) / name;
        for (const uint32_t rate : CUT_RATES_HZ) {
            for (const double cut : CUTS_S) {
                if (std::filesystem::exists(recording)) {
                    cuts.push_back({recording, cut, rate});
                }
            }
        }
    }
    if (cuts.empty()) {
        return;
    }
    std::vector<RecordingCutOutcome> cut_outcomes(cuts.size());
    run_parallel(static_cast<int>(cuts.size()), options.jobs, [&](int i) {
        const Cut& cut = cuts[static_cast<size_t>(i)];
        cut_outcomes[static_cast<size_t>(i)] = run_recording_cut(cut.recording, cut.seconds, cut.rate_hz);
    });
    std::printf(
        "The off-air recordings cut some way in, each decoded at 640 wide and set against the whole "
        "recording's chart at its own rate:\n\n| recording | cut at | rate | charts | lpm | image_adjust cut / whole | column px | "
        "first line shown | lines cut / whole | PSNR against whole |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t i = 0; i < cuts.size(); ++i) {
        const RecordingCutOutcome& o = cut_outcomes[i];
        const std::string column =
            o.place.column_found ? signed_px_text(o.place.column_px) : signed_px_text(o.place.column_px) + " (whole)";
        const std::string rate = cuts[i].rate_hz == 0 ? "its own" : std::to_string(cuts[i].rate_hz) + " Hz";
        std::printf("| %s | %.0f s | %s | %d | %u | %d / %d | %s | %s | %d / %d | %s |\n",
                    cuts[i].recording.filename().string().c_str(), cuts[i].seconds, rate.c_str(), o.charts, o.cut.lpm, o.cut.image_adjust,
                    o.whole.image_adjust, column.c_str(),
                    o.place.rows_told ? std::to_string(o.place.first_line_shown).c_str() : "?", o.cut.lines,
                    o.whole.lines, db_text(o.place.psnr16_db).c_str());
    }
    std::printf("\n");
}

void rates_table(const Options& options) {
    const auto start = Clock::now();
    const int draws = options.draws > 0 ? std::min(options.draws, 6) : 3;
    std::vector<RateSource> sources;
    for (int d = 0; d < draws; ++d) {
        sources.push_back(seeded_rate_source(options.seed_base * 1000 + 900 + static_cast<uint64_t>(d)));
    }
    bool have_recording = false;
    for (const char* name : {"gya-surface-prognosis-t96.wav", "gya-surface-prognosis-t24.wav"}) {
        const std::filesystem::path recording = std::filesystem::path(options.samples) / name;
        if (std::filesystem::exists(recording)) {
            sources.push_back(recording_rate_source(recording));
            have_recording = true;
        }
    }
    const size_t rates = std::size(TRIAL_RATES_HZ);
    const int count = static_cast<int>(sources.size() * rates);
    std::vector<RateOutcome> outcomes(static_cast<size_t>(count));
    run_parallel(count, options.jobs, [&](int i) {
        const auto u = static_cast<size_t>(i);
        outcomes[u] = run_rate_trial(sources[u / rates], TRIAL_RATES_HZ[u % rates]);
    });
    std::printf("## Sample-rate table\n\n");
    std::printf(
        "Each seeded source is the same clean transmission rendered at each rate (640 wide, 120 lpm); each "
        "off-air recording (7119 Hz) is resampled in-process by a windowed sinc and decoded at the decoder's own "
        "width. Cell: image_adjust, lines, and the PSNR (256 grays) of that chart against the one at 11025 Hz; "
        "the reference receiver's charts compared likewise.%s\n\n",
        have_recording ? "" : " (No recordings: the samples folder is absent.)");
    std::printf("| source |");
    for (const uint32_t rate : TRIAL_RATES_HZ) {
        std::printf(" %u Hz |", rate);
    }
    std::printf(" adjust spread | worst agreement | reference's worst | bars |\n|---|");
    for (size_t r = 0; r < rates; ++r) {
        std::printf("---|");
    }
    std::printf("---|---|---|---|\n");
    int missed = 0;
    for (size_t s = 0; s < sources.size(); ++s) {
        const RateOutcome& at_11025 = outcomes[s * rates + 1];
        int lowest = 1 << 30;
        int highest = -(1 << 30);
        double worst = PERFECT_PSNR_DB;
        double reference_worst = sources[s].seeded ? PERFECT_PSNR_DB : std::nan("");
        bool all = true;
        std::printf("| %s |", sources[s].label.c_str());
        for (size_t r = 0; r < rates; ++r) {
            const RateOutcome& o = outcomes[s * rates + r];
            if (o.charts == 0) {
                all = false;
                std::printf(" no chart |");
                continue;
            }
            lowest = std::min(lowest, o.chart.image_adjust);
            highest = std::max(highest, o.chart.image_adjust);
            const double agree = agreement_db(o.chart.picture, at_11025.chart.picture);
            if (r != 1) {
                worst = std::min(worst, agree);
                if (sources[s].seeded) {
                    reference_worst = std::min(reference_worst, agreement_db(o.reference, at_11025.reference));
                }
            }
            std::printf(" %d, %d lines%s |", o.chart.image_adjust, o.chart.lines,
                        r == 1 ? "" : (", " + db_text(agree) + " dB").c_str());
        }
        const bool met = all && highest - lowest <= 1 && worst >= 40;
        missed += met ? 0 : 1;
        std::printf(" %d | %s dB | %s dB | %s |\n", all ? highest - lowest : -1, db_text(worst).c_str(),
                    db_text(reference_worst).c_str(), mark(met));
    }
    std::printf(
        "\nSources missing a bar (image_adjust within one unit, charts agreeing to 40 dB): %d of %zu. "
        "Took %.0f s.\n\n",
        missed, sources.size(), seconds_since(start));
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--table" && has_value) {
            options.table = argv[++i];
        } else if (arg == "--draws" && has_value) {
            options.draws = std::atoi(argv[++i]);
        } else if (arg == "--seed-base" && has_value) {
            options.seed_base = std::strtoull(argv[++i], nullptr, 0);
        } else if (arg == "-j" && has_value) {
            options.jobs = std::atoi(argv[++i]);
        } else if (arg == "--samples" && has_value) {
            options.samples = argv[++i];
        } else if (arg == "--zelkora" && has_value) {
            use_decoder_binary(argv[++i]);
        } else if (arg == "--rate" && has_value) {
            options.rate_hz = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--detail") {
            options.detail = true;
        } else {
            return false;
        }
    }
    if (options.jobs <= 0) {
        options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    const std::string t = options.table;
    if (options.rate_hz < demo::LOWEST_SAMPLE_RATE_HZ || options.rate_hz > 192000) {
        return false;
    }
    return t == "all" || t == "channel" || t == "drift" || t == "late" || t == "rates";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: decoder_trials [--table channel|drift|late|rates|all] [--draws N] "
                     "[--seed-base N] [-j N] [--samples DIR] [--rate HZ] [--zelkora PATH] [--detail]\n");
        return 2;
    }
    const bool all = options.table == "all";
    if (all || options.table == "channel") {
        channel_table(options);
    }
    if (all || options.table == "drift") {
        drift_table(options);
    }
    if (all || options.table == "late") {
        late_table(options);
    }
    if (all || options.table == "rates") {
        rates_table(options);
    }
    std::fflush(stdout);
    return 0;
}
