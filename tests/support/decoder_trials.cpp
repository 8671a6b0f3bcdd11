#include "support/decoder_trials.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <regex>
#include <thread>

#include "analysis/slant.hpp"
#include "platform/host/png_gray_file.hpp"
#include "support/program_run.hpp"
#include "support/wav_file.hpp"
#include "support/wav_read.hpp"

namespace fs = std::filesystem;

namespace {

uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// FNV-1a: a key from a name that no library's hash can change.
uint64_t name_key(const std::string& name) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    return hash;
}

constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr uint8_t PAPER_WHITE = 255;
constexpr float FULL_SCALE_16 = 32768.0f;
constexpr uint64_t LATE_START_SALT = 0x4C415445ull;

bool is_whole_at_speed(TrialOutcome& o, uint16_t lpm) {
    const int tolerance = std::max(1, static_cast<int>(LINES_TOLERANCE * o.sent_lines));
    if (o.charts == 0) {
        o.why = "no chart";
    } else if (o.charts > 1) {
        o.why = std::to_string(o.charts) + " charts";
    } else if (o.chart.lpm != lpm) {
        o.why = std::to_string(o.chart.lpm) + " lpm";
    } else if (std::abs(o.chart.lines - o.sent_lines) > tolerance) {
        o.why = std::to_string(o.chart.lines) + " lines";
    } else if (!o.decoded.compared) {
        o.why = "not comparable";
    } else if (o.decoded.row_shift != 0) {
        o.why = "rows shifted " + std::to_string(o.decoded.row_shift);
    } else if (std::abs(o.decoded.column_shift) > 1) {
        o.why = "columns shifted " + std::to_string(o.decoded.column_shift);
    }
    return o.why.empty();
}

double mean_band_column(std::span<const BandStart> bands, bool& found) {
    double sum = 0;
    int count = 0;
    for (const BandStart& band : bands) {
        if (band.found) {
            sum += band.column;
            ++count;
        }
    }
    found = count > 0;
    return found ? sum / count : 0.0;
}

const DecodedChart* longest(const std::vector<DecodedChart>& charts) {
    const auto it = std::max_element(charts.begin(), charts.end(),
                                     [](const DecodedChart& a, const DecodedChart& b) { return a.lines < b.lines; });
    return it == charts.end() ? nullptr : &*it;
}

demo::Picture lines_from(const demo::Picture& picture, int first_line) {
    demo::Picture part;
    part.width = picture.width;
    part.lines = std::max(0, picture.lines - first_line);
    const auto from = static_cast<ptrdiff_t>(first_line) * picture.width;
    part.grays.assign(picture.grays.begin() + from, picture.grays.end());
    return part;
}

// The stream shift (decoded pixel i shows sent pixel i - shift) with the least mean
// squared error over every few decoded lines, within max_rows lines.
struct StreamFit {
    long shift = 0;
    bool rows_told = false;  // a line up or down fits clearly worse
};

StreamFit coarse_stream_shift(const demo::Picture& decoded, const demo::Picture& sent, int max_rows) {
    // A chart whose lines repeat down the page fits a line up or down about as well.
    constexpr double ROW_RIVAL_RATIO = 1.15;
    constexpr double LEAST_ROW_DETAIL = 4.0;  // mean squared grays
    constexpr int LINE_STRIDE = 6;
    // A farther shift must fit this much better to be taken: a chart that repeats down the page
    // (hatching, rows) fits many, and the nearest is the one a decoder would give.
    constexpr double FARTHER_GAIN = 0.98;
    const long width = decoded.width;
    const auto sent_pixels = static_cast<long>(sent.grays.size());
    const long sampled = (decoded.lines + LINE_STRIDE - 1) / LINE_STRIDE * width;
    // The error left once the decoded grays are mapped onto the sent ones by the best gain and offset: a
    // decoder that reads a shade as black still shows its lines where they are.
    const auto error_at = [&](long shift) {
        double n = 0, d = 0, t = 0, dd = 0, tt = 0, dt = 0;
        for (long line = 0; line < decoded.lines; line += LINE_STRIDE) {
            const long first = std::max(line * width, shift);
            const long end = std::min((line + 1) * width, sent_pixels + shift);
            for (long i = first; i < end; ++i) {
                const double x = decoded.grays[static_cast<size_t>(i)];
                const double y = sent.grays[static_cast<size_t>(i - shift)];
                n += 1;
                d += x;
                t += y;
                dd += x * x;
                tt += y * y;
                dt += x * y;
            }
        }
        if (n * 2 < static_cast<double>(sampled)) {
            return std::numeric_limits<double>::max();
        }
        const double var_d = dd / n - (d / n) * (d / n);
        const double var_t = tt / n - (t / n) * (t / n);
        const double cov = dt / n - (d / n) * (t / n);
        return cov > 0 && var_d > 0 ? var_t - cov * cov / var_d : var_t;
    };
    // Nothing before the sent picture's first line is in the recording: the first decoded line
    // shows that line at the earliest, half a line either way.
    const long earliest = -(max_rows * width + width / 2);
    const long latest = width / 2 - 1;
    long best_shift = 0;
    double best_error = error_at(0);
    for (long step = 1; step <= -earliest; ++step) {
        for (const long shift : {-step, step}) {
            if (shift < earliest || shift > latest) {
                continue;
            }
            const double error = error_at(shift);
            if (error < FARTHER_GAIN * best_error) {
                best_error = error;
                best_shift = shift;
            }
        }
    }
    const double rival = std::min(error_at(best_shift - width), error_at(best_shift + width));
    return {best_shift, rival > ROW_RIVAL_RATIO * best_error + LEAST_ROW_DETAIL};
}

// The sent picture moved along the stream so that decoded pixel i shows its pixel i; white where nothing was sent.
demo::Picture shifted_stream(const demo::Picture& sent, long shift, int lines) {
    demo::Picture moved;
    moved.width = sent.width;
    moved.lines = lines;
    moved.grays.assign(static_cast<size_t>(lines) * static_cast<size_t>(sent.width), PAPER_WHITE);
    const auto pixels = static_cast<long>(sent.grays.size());
    for (long i = 0; i < static_cast<long>(moved.grays.size()); ++i) {
        if (i - shift >= 0 && i - shift < pixels) {
            moved.grays[static_cast<size_t>(i)] = sent.grays[static_cast<size_t>(i - shift)];
        }
    }
    return moved;
}

std::vector<float> as_floats(const WavRecording& recording) {
    std::vector<float> samples;
    samples.reserve(static_cast<size_t>(recording.frames()));
    for (uint64_t frame = 0; frame < recording.frames(); ++frame) {
        samples.push_back(static_cast<float>(
                              recording.samples[static_cast<size_t>(frame) * static_cast<size_t>(recording.channels)]) /
                          FULL_SCALE_16);
    }
    return samples;
}

}  // namespace

namespace {

std::string& decoder_path() {
    static std::string path = ZELKORA_BINARY;
    return path;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void use_decoder_binary(const std::string& path) { decoder_path() = path; }
const std::string& decoder_binary() { return decoder_path(); }

DecoderRun run_decoder(const fs::path& recording, const fs::path& dir, int width) {
    std::vector<std::string> args{"decode",     recording.string(), "--keep-going", "--out-dir",
                                  dir.string(), "--drive",          dir.string()};
    if (width > 0) {
        args.insert(args.end(), {"--width", std::to_string(width)});
    }
    // The shell reports the exit status in a file, as the tests' own runs do.
    std::string command = shell_quoted(decoder_binary());
    for (const std::string& arg : args) {
        command += " " + shell_quoted(arg);
    }
    const fs::path err = dir / "decoder.err";
    const fs::path status = dir / "decoder.status";
    command += " >/dev/null 2>" + shell_quoted(err.string()) + " </dev/null; echo $? >" + shell_quoted(status.string());
    DecoderRun run;
    if (std::system(command.c_str()) == -1) {
        return run;
    }
    run.err = file_text(err);
    const std::string code = file_text(status);
    run.exit_status = code.empty() ? -1 : std::stoi(code);
    run.charts = reported_charts(run.err);
    return run;
}

namespace {

std::optional<double> line_seconds_of(const std::string& png) {
    for (const auto& [key, value] : read_png_text(png)) {
        if (key == "zelkora:line-seconds") {
            return std::strtod(value.c_str(), nullptr);
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<DecodedChart> reported_charts(const std::string& err) {
    static const std::regex REPORT(
        R"(^chart \d+: .*?, (\d+) lines, (\d+) lpm \([^)]*\), line start (.*), edges .*image_adjust (-?\d+) \([^)]*\), file (.*)$)");
    std::vector<DecodedChart> charts;
    size_t from = 0;
    while (from < err.size()) {
        const size_t end = std::min(err.find('\n', from), err.size());
        const std::string line = err.substr(from, end - from);
        from = end + 1;
        std::smatch m;
        if (std::regex_match(line, m, REPORT)) {
            DecodedChart chart;
            chart.lines = std::stoi(m[1]);
            chart.lpm = static_cast<unsigned>(std::stoul(m[2]));
            chart.line_start = m[3];
            chart.image_adjust = std::stoi(m[4]);
            chart.picture = read_chart_png(m[5]);
            chart.line_seconds = line_seconds_of(m[5]);
            charts.push_back(std::move(chart));
        }
    }
    return charts;
}

TrialDir::TrialDir() {
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() / ("zelkora-trial-" + std::to_string(random()) + std::to_string(random()));
        if (fs::create_directory(path_)) {
            return;
        }
    }
}

TrialDir::~TrialDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

double unit_draw(uint64_t seed, uint64_t key) {
    return static_cast<double>(splitmix64(splitmix64(seed) ^ key) >> 11) * 0x1.0p-53;
}

demo::Transmission trial_transmission(std::optional<double> snr_db, uint32_t sample_rate_hz) {
    demo::Transmission t;
    t.snr_db = snr_db;
    t.sample_rate_hz = sample_rate_hz;
    t.start_tone_seconds = TRIAL_START_TONE_SECONDS;
    t.phasing_seconds = TRIAL_PHASING_SECONDS;
    t.stop_tone_seconds = TRIAL_STOP_TONE_SECONDS;
    return t;
}

demo::Picture with_levels_fitted(const demo::Picture& decoded, const demo::Picture& sent, const ChartScore& alignment) {
    if (!alignment.compared) {
        return decoded;
    }
    const auto sent_pixels = static_cast<long>(sent.grays.size());
    const long first = std::max(0L, alignment.stream_shift);
    const long end = std::min(static_cast<long>(decoded.grays.size()), sent_pixels + alignment.stream_shift);
    double n = 0, d = 0, s = 0, dd = 0, ds = 0;
    for (long i = first; i < end; ++i) {
        const double x = decoded.grays[static_cast<size_t>(i)];
        const double y = sent.grays[static_cast<size_t>(i - alignment.stream_shift)];
        n += 1;
        d += x;
        s += y;
        dd += x * x;
        ds += x * y;
    }
    const double spread = n * dd - d * d;
    if (spread <= 0) {
        return decoded;
    }
    const double gain = (n * ds - d * s) / spread;
    const double offset = (s - gain * d) / n;
    demo::Picture fitted = decoded;
    for (uint8_t& g : fitted.grays) {
        g = static_cast<uint8_t>(std::clamp(std::lround(offset + gain * g), 0L, 255L));
    }
    return fitted;
}

std::vector<ChannelCondition> channel_conditions() {
    std::vector<ChannelCondition> conditions;
    constexpr double SNRS_DB[] = {30, 20, 10};
    for (const char* fading : {"none", "quiet", "moderate", "disturbed", "flutter"}) {
        for (const double snr : SNRS_DB) {
            ChannelCondition c;
            const std::string db = std::to_string(static_cast<int>(snr));
            c.name = std::string(fading) + "_" + db + "db";
            c.label = std::string(fading) + ", " + db + " dB";
            c.channel.fading = demo::fading_named(fading);
            c.snr_db = snr;
            conditions.push_back(c);
        }
    }
    constexpr double OTHERS_SNR_DB = 20;
    for (const double offset : {-80.0, -40.0, 40.0, 80.0}) {
        ChannelCondition c;
        const std::string hz = std::to_string(static_cast<int>(std::abs(offset)));
        c.name = std::string("offset_") + (offset < 0 ? "minus_" : "plus_") + hz + "hz";
        c.label = std::string("mistuned ") + (offset < 0 ? "-" : "+") + hz + " Hz, 20 dB";
        c.channel.offset_hz = offset;
        c.snr_db = OTHERS_SNR_DB;
        conditions.push_back(c);
    }
    ChannelCondition low_carrier{"carrier_1700hz_minus_6db", "carrier 1700 Hz -6 dB, 20 dB", {}, OTHERS_SNR_DB};
    low_carrier.channel.carrier = demo::Carrier{1700, -6};
    conditions.push_back(low_carrier);
    ChannelCondition high_carrier{"carrier_2500hz_0db", "carrier 2500 Hz 0 dB, 20 dB", {}, OTHERS_SNR_DB};
    high_carrier.channel.carrier = demo::Carrier{2500, 0};
    conditions.push_back(high_carrier);
    ChannelCondition crashes{"static_1_per_s_plus_20db", "static 1/s +20 dB, 20 dB", {}, OTHERS_SNR_DB};
    crashes.channel.crashes = demo::Crashes{1, 20};
    conditions.push_back(crashes);
    return conditions;
}

std::optional<ChannelCondition> channel_condition_named(const std::string& name) {
    for (const ChannelCondition& c : channel_conditions()) {
        if (c.name == name) {
            return c;
        }
    }
    return std::nullopt;
}

TrialCase channel_draw(uint64_t seed_base, const ChannelCondition& condition, int draw) {
    constexpr uint16_t SPEEDS[] = {120, 120, 60, 120, 90, 120};
    const auto d = static_cast<uint64_t>(draw);
    TrialCase trial;
    trial.setup.seed = seed_base * 1000 + d;
    trial.setup.size = CHANNEL_CHART_SIZE;
    trial.setup.lpm = SPEEDS[d % std::size(SPEEDS)];
    trial.setup.clock_ppm = std::round((2 * unit_draw(trial.setup.seed, 1) - 1) * CLOCK_PPM_SPREAD);
    trial.noise_seed = splitmix64(name_key(condition.name) ^ splitmix64(trial.setup.seed));
    return trial;
}

demo::Transmission trial_case_transmission(const TrialCase& trial, const ChannelCondition& condition) {
    demo::Transmission t = trial_transmission(condition.snr_db, trial.sample_rate_hz);
    t.channel = condition.channel;
    t.noise_seed = trial.noise_seed;
    t.picture = seeded_chart(trial.setup.seed, trial.setup.size);
    t.lpm = trial.setup.lpm;
    t.clock_ppm = trial.setup.clock_ppm;
    return t;
}

TrialOutcome run_trial(const TrialCase& trial, const ChannelCondition& condition, int width) {
    TrialDir dir;
    demo::Transmission t = trial_transmission(condition.snr_db, trial.sample_rate_hz);
    t.channel = condition.channel;
    t.noise_seed = trial.noise_seed;
    const ChannelTrial sent = run_channel_trial(trial.setup, t, dir.path());
    const DecoderRun run = run_decoder(sent.audio_path, dir.path(), width);
    TrialOutcome o;
    o.charts = static_cast<int>(run.charts.size());
    o.sent_lines = sent.sent.lines;
    if (const DecodedChart* chart = longest(run.charts)) {
        o.chart = *chart;
    }
    o.decoded = score_chart(o.chart.picture, sent.sent);
    o.reference = score_chart(sent.reference, sent.sent);
    o.levels_fitted_psnr16_db =
        score_chart(with_levels_fitted(o.chart.picture, sent.sent, o.decoded), sent.sent).psnr16_db;
    const std::vector<BandStart> bands = band_starts(o.chart.picture, sent.sent, o.decoded);
    o.slant = slant_of(bands);
    bool columns = false;
    o.column_px = mean_band_column(bands, columns);
    const std::vector<BandStart> reference_bands = band_starts(sent.reference, sent.sent, o.reference);
    o.reference_slant = slant_of(reference_bands);
    o.reference_column_px = mean_band_column(reference_bands, columns);
    if (o.chart.lines > 1) {
        const double sent_line_s = sent.timing.line_samples / sent.sample_rate_hz;
        o.timing_drift_from_adjust = !o.chart.line_seconds;
        const double decoded_line_s = o.chart.line_seconds.value_or(
            decode::receiver_line_ticks(static_cast<uint16_t>(o.chart.lpm), static_cast<int16_t>(o.chart.image_adjust)) /
            static_cast<double>(PIT_CLOCK));
        o.timing_drift_px = drift_from_line_lengths(decoded_line_s, sent_line_s, o.chart.lines, o.chart.picture.width);
    }
    o.found = is_whole_at_speed(o, trial.setup.lpm);
    if (run.exit_status != 0 && o.why.empty()) {
        o.why = "exit " + std::to_string(run.exit_status);
        o.found = false;
    }
    return o;
}

double drift_from_line_lengths(double decoded_line_s, double sent_line_s, int lines, int width) {
    // A line read long starts each next one later: what it shows moves left, to a smaller column.
    return -(decoded_line_s - sent_line_s) / sent_line_s * width * (lines - 1);
}

Drift drift_of(const TrialOutcome& o) {
    // Two bands side by side give a slope of their noise alone, a pixel either way at 10 dB.
    constexpr int BANDS_FOR_A_SLOPE = 3;
    const bool spans_the_chart = 2 * o.slant.lines_spanned >= o.chart.lines;
    if (o.decoded.compared && o.slant.bands >= BANDS_FOR_A_SLOPE && spans_the_chart) {
        return {std::abs(o.slant.pixels), DriftFrom::picture};
    }
    if (o.timing_drift_px) {
        return {std::abs(*o.timing_drift_px), o.timing_drift_from_adjust ? DriftFrom::image_adjust : DriftFrom::timing};
    }
    return {};
}

ChannelCondition clear_channel(std::optional<double> snr_db) {
    ChannelCondition c;
    c.name = snr_db ? std::to_string(static_cast<int>(*snr_db)) + "db" : "clean";
    c.label = snr_db ? std::to_string(static_cast<int>(*snr_db)) + " dB" : "clean";
    c.snr_db = snr_db;
    return c;
}

TrialCase drift_case(uint64_t seed_base, int draw, uint16_t lpm, double clock_ppm, std::optional<double> snr_db) {
    TrialCase trial;
    trial.setup.seed = seed_base * 1000 + static_cast<uint64_t>(draw);
    trial.setup.size = DRIFT_CHART_SIZE;
    trial.setup.lpm = lpm;
    trial.setup.clock_ppm = clock_ppm;
    trial.noise_seed = splitmix64(trial.setup.seed ^ (uint64_t{lpm} << 32) ^ static_cast<uint64_t>(clock_ppm + 1000) ^
                                  name_key(clear_channel(snr_db).name));
    return trial;
}

LateStartCase late_start_case(uint64_t seed_base, int draw) {
    constexpr uint16_t SPEEDS[] = {60, 90, 120};
    std::vector<ChartFamily> families;
    for (const ChartFamily family : chart_families()) {
        if (family != ChartFamily::blank) {  // nothing on it to place a line start by
            families.push_back(family);
        }
    }
    const auto d = static_cast<uint64_t>(draw);
    LateStartCase late;
    late.trial.setup.seed = seed_base * 1000 + 500 + d;
    late.trial.setup.size = LATE_CHART_SIZE;
    late.trial.setup.lpm = SPEEDS[d % std::size(SPEEDS)];
    late.trial.setup.clock_ppm = std::round((2 * unit_draw(late.trial.setup.seed, 1) - 1) * CLOCK_PPM_SPREAD);
    late.family = families[d % families.size()];
    late.trial.noise_seed = splitmix64(late.trial.setup.seed ^ LATE_START_SALT);
    // Somewhere in the first two thirds of the picture, so that a chart's worth is left.
    const double picture_s = LATE_CHART_SIZE.lines * SECONDS_PER_MINUTE / late.trial.setup.lpm;
    late.moment_s = std::round(picture_s * (0.05 + 0.6 * unit_draw(late.trial.setup.seed, 2)) * 1000) / 1000;
    return late;
}

StartPlacement place_start(const demo::Picture& decoded, const demo::Picture& sent, int moment_line, int max_rows) {
    StartPlacement place;
    const demo::Picture after = lines_from(sent, moment_line);
    const StreamFit fit = coarse_stream_shift(decoded, after, max_rows);
    const long coarse = fit.shift;
    place.rows_told = fit.rows_told;
    const demo::Picture moved = shifted_stream(after, coarse, decoded.lines);
    place.psnr16_db = score_chart(decoded, moved).psnr16_db;
    // The column is told by where the lines' detail stands, whatever grays the decoder gave it.
    ChartScore as_moved;
    as_moved.compared = true;
    const demo::Picture fitted = with_levels_fitted(decoded, moved, as_moved);
    const ChartScore score = score_chart(fitted, moved);
    double column = mean_band_column(band_starts(fitted, moved, score), place.column_found);
    // Where no band of lines holds detail enough to tell its column, all of them together may.
    if (!place.column_found) {
        column = mean_band_column(band_starts(fitted, moved, score, std::max(1, fitted.lines)), place.column_found);
    }
    const long width = sent.width;
    const double total = static_cast<double>(coarse + score.row_shift * width) +
                         (place.column_found ? column : static_cast<double>(score.column_shift));
    const long rows = std::lround(total / static_cast<double>(width));
    place.column_px = total - static_cast<double>(rows * width);
    place.first_line_shown = moment_line - static_cast<int>(rows);
    return place;
}

LateStartOutcome run_late_start(const LateStartCase& late) {
    TrialDir dir;
    demo::Transmission t = trial_transmission(LATE_SNR_DB, late.trial.sample_rate_hz);
    t.noise_seed = late.trial.noise_seed;
    t.begin = {demo::DemoPart::chart, late.moment_s};
    const ChannelTrial sent = run_channel_trial(late.trial.setup, t, dir.path(), late.family);
    const DecoderRun run = run_decoder(sent.audio_path, dir.path(), TRIAL_WIDTH);
    LateStartOutcome o;
    o.charts = static_cast<int>(run.charts.size());
    const double line_at_moment = late.moment_s * late.trial.setup.lpm / SECONDS_PER_MINUTE;
    o.moment_line = static_cast<int>(std::floor(line_at_moment));
    const bool partial = line_at_moment - o.moment_line > 1e-6;
    const int first_whole = o.moment_line + (partial ? 1 : 0);
    o.lines_after = sent.sent.lines - first_whole;
    const DecodedChart* chart = longest(run.charts);
    if (chart == nullptr || chart->picture.grays.empty()) {
        o.why = "no chart";
        return o;
    }
    o.lpm = chart->lpm;
    o.line_start = chart->line_start;
    o.decoded_lines = chart->picture.lines;
    const StartPlacement place = place_start(chart->picture, sent.sent, o.moment_line);
    o.psnr16_db = place.psnr16_db;
    o.column_px = place.column_px;
    o.column_found = place.column_found;
    o.first_line_shown = place.first_line_shown;
    o.rows_told = place.rows_told;
    o.lines_lost = std::max(0, o.lines_after - o.decoded_lines);
    if (o.charts != 1) {
        o.why = std::to_string(o.charts) + " charts";
    } else if (o.lpm != late.trial.setup.lpm) {
        o.why = std::to_string(o.lpm) + " lpm";
    } else if (!o.column_found) {
        o.why = "column not told";
    } else if (std::abs(o.column_px) > 0.5) {
        o.why = "column off";
    } else if (o.lines_lost > 0) {
        o.why = "lines lost";
    }
    o.pass = o.why.empty();
    return o;
}

RecordingCutOutcome run_recording_cut(const fs::path& wav, double cut_s, uint32_t rate_hz) {
    TrialDir dir;
    RecordingCutOutcome o;
    const fs::path whole_dir = dir.path() / "whole";
    const fs::path cut_dir = dir.path() / "cut";
    fs::create_directory(whole_dir);
    fs::create_directory(cut_dir);
    const DecoderRun whole = run_decoder(wav, whole_dir, TRIAL_WIDTH);
    const WavRecording recording = read_wav_file(wav);
    const fs::path cut_wav = dir.path() / "cut.wav";
    const auto first_frame = static_cast<uint64_t>(cut_s * recording.rate_hz);
    if (rate_hz == 0 || rate_hz == recording.rate_hz) {
        write_wav_cut(recording, first_frame, cut_wav);
    } else {
        const std::vector<float> samples = as_floats(recording);
        const std::span<const float> after = std::span<const float>(samples).subspan(std::min<size_t>(first_frame, samples.size()));
        write_wav(cut_wav, rate_hz, resampled(after, recording.rate_hz, rate_hz));
    }
    const DecoderRun cut = run_decoder(cut_wav, cut_dir, TRIAL_WIDTH);
    o.charts = static_cast<int>(cut.charts.size());
    const DecodedChart* whole_chart = longest(whole.charts);
    const DecodedChart* cut_chart = longest(cut.charts);
    if (whole_chart == nullptr || cut_chart == nullptr) {
        return o;
    }
    o.whole = *whole_chart;
    o.cut = *cut_chart;
    // Wherever in the whole chart the cut one begins, so long as half of it overlaps.
    o.place = place_start(o.cut.picture, o.whole.picture, 0, o.whole.picture.lines);
    return o;
}

RateSource seeded_rate_source(uint64_t seed) {
    RateSource source;
    TrialCase trial;
    trial.setup.seed = seed;
    trial.setup.size = CHANNEL_CHART_SIZE;
    trial.setup.lpm = 120;
    trial.setup.clock_ppm = std::round((2 * unit_draw(seed, 1) - 1) * CLOCK_PPM_SPREAD);
    source.label = "seed " + std::to_string(seed) + ", " +
                   std::string(family_name(seeded_layout(seed, CHANNEL_CHART_SIZE).family)) + ", " +
                   std::to_string(static_cast<int>(trial.setup.clock_ppm)) + " ppm";
    source.seeded = trial;
    return source;
}

RateSource recording_rate_source(const fs::path& wav) {
    RateSource source;
    source.label = wav.filename().string();
    source.recording = wav;
    return source;
}

RateOutcome run_rate_trial(const RateSource& source, uint32_t rate_hz) {
    TrialDir dir;
    DecoderRun run;
    demo::Picture reference;
    if (source.seeded) {
        demo::Transmission t = trial_transmission(std::nullopt, rate_hz);
        const ChannelTrial sent = run_channel_trial(source.seeded->setup, t, dir.path());
        run = run_decoder(sent.audio_path, dir.path(), TRIAL_WIDTH);
        reference = sent.reference;
    } else {
        const WavRecording recording = read_wav_file(*source.recording);
        const std::vector<float> samples = as_floats(recording);
        const fs::path wav = dir.path() / "recording.wav";
        write_wav(wav, rate_hz,
                  rate_hz == recording.rate_hz ? samples : resampled(samples, recording.rate_hz, rate_hz));
        run = run_decoder(wav, dir.path(), 0);
    }
    RateOutcome o;
    o.rate_hz = rate_hz;
    o.charts = static_cast<int>(run.charts.size());
    if (const DecodedChart* chart = longest(run.charts)) {
        o.chart = *chart;
    }
    o.reference = std::move(reference);
    return o;
}

double agreement_db(const demo::Picture& a, const demo::Picture& b) {
    const ChartScore score = score_chart(a, b, 2, 2);
    return score.compared ? score.psnr256_db : 0.0;
}

std::vector<float> resampled(std::span<const float> samples, uint32_t from_hz, uint32_t to_hz) {
    // A Blackman-windowed sinc, tabulated finely and read between its points.
    constexpr int HALF_TAPS = 48;      // at the lower rate, either side
    constexpr int TABLE_STEPS = 1024;  // a step of the lower rate
    constexpr double PASS_OF_LOWER_RATE = 0.45;
    const double scale = std::min(1.0, static_cast<double>(to_hz) / from_hz);  // the lower rate in input samples
    const double cutoff = PASS_OF_LOWER_RATE * scale;                          // cycles an input sample
    const double half_width = HALF_TAPS / scale;
    std::vector<double> table(static_cast<size_t>(HALF_TAPS * TABLE_STEPS + 2));
    for (size_t i = 0; i < table.size(); ++i) {
        const double x = static_cast<double>(i) / TABLE_STEPS / scale;  // input samples from the centre
        const double arg = 2 * cutoff * x;
        const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        const double u = std::min(1.0, x / half_width);
        const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2 * std::numbers::pi * u);
        table[i] = 2 * cutoff * sinc * window;
    }
    const auto kernel = [&](double x) {
        const double at = std::abs(x) * scale * TABLE_STEPS;
        const auto i = static_cast<size_t>(at);
        if (i + 1 >= table.size()) {
            return 0.0;
        }
        const double f = at - static_cast<double>(i);
        return table[i] * (1 - f) + table[i + 1] * f;
    };
    const auto count = static_cast<size_t>(static_cast<double>(samples.size()) * to_hz / from_hz);
    std::vector<float> out(count);
    const auto reach = static_cast<long>(std::ceil(half_width));
    const auto last = static_cast<long>(samples.size()) - 1;
    for (size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * from_hz / to_hz;
        const auto centre = static_cast<long>(std::floor(t));
        double sum = 0;
        for (long k = std::max(0L, centre - reach); k <= std::min(last, centre + reach); ++k) {
            sum += samples[static_cast<size_t>(k)] * kernel(t - static_cast<double>(k));
        }
        out[n] = static_cast<float>(sum);
    }
    return out;
}

void run_parallel(int count, int jobs, const std::function<void(int)>& work) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(1, std::min(jobs, count)); ++j) {
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                work(i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

Spread spread_of(std::vector<double> values, bool larger_is_worse) {
    Spread s;
    if (values.empty()) {
        s.median = s.worst = s.mean = std::numeric_limits<double>::quiet_NaN();
        return s;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.worst = larger_is_worse ? values.back() : values.front();
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    s.mean = sum / static_cast<double>(n);
    return s;
}
