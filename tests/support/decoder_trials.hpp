#pragma once
// The decoder's trials, shared by the table tests and tests/tools/decoder_trials:
// a seeded chart sent through a channel as a full transmission, decoded by
// `zelkora decode --keep-going` as a user runs it, and judged against the chart
// sent and the reference receiver on the same audio.
//
//     for (const ChannelCondition& condition : channel_conditions()) {
//         const TrialOutcome o = run_trial(channel_draw(1, condition, 0), condition);
//         // o.found, o.decoded.psnr16_db against o.reference.psnr16_db, o.slant.pixels
//     }
//     const LateStartOutcome late = run_late_start(late_start_case(1, 7));
//     const RateOutcome at_8k = run_rate_trial(seeded_rate_source(3), 8000);
//
// Every draw comes from a seed base and the draw's number: the same base gives the same table.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/signal/demo_transmitter.hpp"
#include "support/channel_trial.hpp"
#include "support/chart_compare.hpp"
#include "support/seeded_chart.hpp"

// One chart as the decoder reported and wrote it.
struct DecodedChart {
    int lines = 0;
    unsigned lpm = 0;
    int image_adjust = 0;
    std::string line_start;  // what the report says it came from
    demo::Picture picture;
    std::optional<double> line_seconds;  // the line's length as read, where the chart's file tells it
};

struct DecoderRun {
    int exit_status = -1;
    std::vector<DecodedChart> charts;
    std::string err;
};

// The program that decodes: the one built beside the tests, or another to set against it.
void use_decoder_binary(const std::string& path);
const std::string& decoder_binary();

// zelkora decode RECORDING --keep-going [--width WIDTH] --out-dir DIR (width 0: the decoder's own).
DecoderRun run_decoder(const std::filesystem::path& recording, const std::filesystem::path& dir, int width);
// The charts that the report lines on standard error tell of.
std::vector<DecodedChart> reported_charts(const std::string& err);

// A directory of its own for one trial, removed with it.
class TrialDir {
public:
    TrialDir();
    ~TrialDir();
    TrialDir(const TrialDir&) = delete;
    TrialDir& operator=(const TrialDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A number in [0, 1) drawn from a seed and a key, the same on every machine.
double unit_draw(uint64_t seed, uint64_t key);

// The transmission of every trial: start tone, phasing, picture, stop tone.
constexpr double TRIAL_START_TONE_SECONDS = 5;
constexpr double TRIAL_PHASING_SECONDS = 20;
constexpr double TRIAL_STOP_TONE_SECONDS = 5;
constexpr uint32_t TRIAL_SAMPLE_RATE_HZ = 8000;
constexpr int TRIAL_WIDTH = 640;
demo::Transmission trial_transmission(std::optional<double> snr_db, uint32_t sample_rate_hz = TRIAL_SAMPLE_RATE_HZ);

// A chart found whole at its speed: one chart, the right lpm, the lines within
// this fraction, no phasing on top (row shift 0) and the line start within a pixel.
constexpr double LINES_TOLERANCE = 0.01;

struct TrialCase {
    TrialSetup setup;
    uint64_t noise_seed = 1;
    uint32_t sample_rate_hz = TRIAL_SAMPLE_RATE_HZ;
};

struct TrialOutcome {
    bool found = false;
    std::string why;  // why not, when not
    int charts = 0;
    int sent_lines = 0;
    DecodedChart chart;  // the longest one written
    ChartScore decoded;
    ChartScore reference;
    // The decoded chart's PSNR once its grays are mapped straight onto the sent ones (the best
    // gain and offset): what is left of the loss is timing and detail, not black and white.
    double levels_fitted_psnr16_db = 0;
    Slant slant;            // the decoded chart's drift from the first line to the last
    Slant reference_slant;  // the reference's: how still the measure itself stands
    // The same drift from the line lengths alone, the decoded against the sent, over the lines decoded: a
    // measure of it wherever a chart was written, its picture plain or not. From the chart's file; from its
    // image_adjust (within half a unit) where the file does not tell the line's length.
    std::optional<double> timing_drift_px;
    bool timing_drift_from_adjust = false;
    double column_px = 0;   // the mean band column, where bands were found
    double reference_column_px = 0;
};

// The drift of a trial as the tables count it: from the picture where three bands or more tell their
// column, spread over half the chart's lines at least, else from the timing; none where neither is there.
enum class DriftFrom : uint8_t { picture, timing, image_adjust, none };
struct Drift {
    double pixels = 0;  // the drift's size, top to bottom
    DriftFrom from = DriftFrom::none;
};
Drift drift_of(const TrialOutcome& o);

// The drift top to bottom, in pixels as slant_of gives it, of `lines` lines `width` wide, read at
// decoded_line_s where they were sent at sent_line_s.
double drift_from_line_lengths(double decoded_line_s, double sent_line_s, int lines, int width);

// The decoded picture's grays mapped by the gain and offset that bring them nearest the sent ones, at the alignment
// given.
demo::Picture with_levels_fitted(const demo::Picture& decoded, const demo::Picture& sent, const ChartScore& alignment);

// The conditions of the channel table: each a channel and an SNR in 3 kHz.
struct ChannelCondition {
    std::string name;   // letters, digits and underscores, for test names
    std::string label;  // for a table
    demo::Channel channel;
    std::optional<double> snr_db;
};
std::vector<ChannelCondition> channel_conditions();
std::optional<ChannelCondition> channel_condition_named(const std::string& name);

constexpr ChartSize CHANNEL_CHART_SIZE = {TRIAL_WIDTH, 160};
constexpr double CLOCK_PPM_SPREAD = 150;
// Draw `draw` of a condition: a seeded chart (the same for every condition), mostly at 120 lpm,
// some at 60 and 90, a clock error within +-CLOCK_PPM_SPREAD and noise and fading of its own.
TrialCase channel_draw(uint64_t seed_base, const ChannelCondition& condition, int draw);

// The trial's whole transmission as its transmitter sends it: its chart, speed, clock, channel and noise.
demo::Transmission trial_case_transmission(const TrialCase& trial, const ChannelCondition& condition);

TrialOutcome run_trial(const TrialCase& trial, const ChannelCondition& condition, int width = TRIAL_WIDTH);

// The drift table's cases: a seed at a speed and clock error, clean or at an SNR.
constexpr ChartSize DRIFT_CHART_SIZE = {TRIAL_WIDTH, 160};
constexpr uint16_t DRIFT_LPMS[] = {60, 90, 120, 180, 240};
constexpr double DRIFT_PPMS[] = {-300, -100, 0, 100, 300};
ChannelCondition clear_channel(std::optional<double> snr_db);
TrialCase drift_case(uint64_t seed_base, int draw, uint16_t lpm, double clock_ppm, std::optional<double> snr_db);

// A late start: the recording begins moment_s into the picture.
constexpr ChartSize LATE_CHART_SIZE = {TRIAL_WIDTH, 200};
constexpr double LATE_SNR_DB = 30;
struct LateStartCase {
    TrialCase trial;
    ChartFamily family = ChartFamily::mixed;
    double moment_s = 0;
};
LateStartCase late_start_case(uint64_t seed_base, int draw);

struct LateStartOutcome {
    bool pass = false;
    std::string why;
    int charts = 0;
    unsigned lpm = 0;
    int moment_line = 0;  // the sent line under way at the moment
    int lines_after = 0;  // whole lines sent after the moment
    int decoded_lines = 0;
    int first_line_shown = 0;  // the sent line that the decoded chart's first line shows
    bool rows_told = false;    // false where the chart's lines repeat down the page
    int lines_lost = 0;        // the whole lines after the moment less the lines decoded
    double column_px = 0;      // where the decoded lines start against the sent ones
    bool column_found = false;
    double psnr16_db = 0;
    std::string line_start;  // what the decoder says it found the line start from
};
LateStartOutcome run_late_start(const LateStartCase& late);

// Where a decoded chart picked up late stands against the sent lines from
// moment_line on: the sent line its first line shows, and its column, sub-pixel
// where the chart tells it (found), found within max_rows lines and half a line either way.
struct StartPlacement {
    int first_line_shown = 0;
    bool rows_told = false;  // false where a line up or down would fit about as well
    double column_px = 0;
    bool column_found = false;
    double psnr16_db = 0;
};
StartPlacement place_start(const demo::Picture& decoded, const demo::Picture& sent, int moment_line, int max_rows = 24);

// A real recording picked up late: cut cut_s in (resampled to rate_hz, where
// one is given) and decoded at 640 wide, set against the whole recording's
// chart decoded at the same width at its own rate.
struct RecordingCutOutcome {
    int charts = 0;
    DecodedChart whole;
    DecodedChart cut;
    StartPlacement place;  // against the whole chart's lines
};
RecordingCutOutcome run_recording_cut(const std::filesystem::path& wav, double cut_s, uint32_t rate_hz = 0);

// The sample-rate table: one source heard at several rates.
constexpr uint32_t TRIAL_RATES_HZ[] = {8000, 11025, 22050, 44100, 48000};
struct RateSource {
    std::string label;
    std::optional<TrialCase> seeded;                 // a seeded transmission rendered at each rate, or
    std::optional<std::filesystem::path> recording;  // a recording resampled to each rate
};
RateSource seeded_rate_source(uint64_t seed);
RateSource recording_rate_source(const std::filesystem::path& wav);

struct RateOutcome {
    uint32_t rate_hz = 0;
    int charts = 0;
    DecodedChart chart;
    demo::Picture reference;  // a seeded source's, as the reference receiver hears it at this rate
};
// Decoded at 640 wide for a seeded source, at the decoder's own width for a recording.
RateOutcome run_rate_trial(const RateSource& source, uint32_t rate_hz);
// How far apart two decodes are: the PSNR (256 grays) of one against the other.
double agreement_db(const demo::Picture& a, const demo::Picture& b);

// A windowed-sinc resampler, linear in phase: the band below 0.45 of the lower rate passes.
std::vector<float> resampled(std::span<const float> samples, uint32_t from_hz, uint32_t to_hz);

// Runs work(0) .. work(count - 1) on `jobs` threads.
void run_parallel(int count, int jobs, const std::function<void(int)>& work);

struct Spread {
    double median = 0;
    double worst = 0;  // the largest, or the smallest where less is worse
    double mean = 0;
};
Spread spread_of(std::vector<double> values, bool larger_is_worse);
