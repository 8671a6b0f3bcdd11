// The decoder on real off-air recordings, with everything found by itself:
// the start, the edges and the slant. Skipped where the recordings are not at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "decode/chart_check.hpp"
#include "support/case_names.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

struct RecordingCase {
    const char* file;
    int lines;  // as the recording's notes count them
    double phasing_from_s;  // as the recording's notes put them
    double picture_from_s;
};

void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.file; }

constexpr int BAND_LINES = 40;

// These stations start their picture where the phasing pulse ends, and so
// does the decoder: the frame line stands at the line's start.
constexpr int FRAME_COLUMN = 0;

// Where the chart's frame line stands in a band of lines: the darkest column
// near FRAME_COLUMN, refined to the centroid of its darkness.
double frame_column(const DecodedChart& chart, int first_line) {
    const auto darkness = [&](int x) {
        const int column = (x % chart.width + chart.width) % chart.width;
        double sum = 0;
        for (int y = first_line; y < first_line + BAND_LINES; ++y) {
            sum += chart.levels[static_cast<size_t>(y * chart.width + column)];
        }
        return sum;
    };
    constexpr int REACH = 3;
    constexpr int SEARCH = 12;
    int darkest = FRAME_COLUMN - SEARCH;
    for (int x = FRAME_COLUMN - SEARCH; x <= FRAME_COLUMN + SEARCH; ++x) {
        darkest = darkness(x) > darkness(darkest) ? x : darkest;
    }
    double floor = darkness(darkest);
    for (int x = darkest - REACH - 1; x <= darkest + REACH + 1; ++x) {
        floor = std::min(floor, darkness(x));
    }
    double weight = 0;
    double moment = 0;
    for (int x = darkest - REACH; x <= darkest + REACH; ++x) {
        weight += darkness(x) - floor;
        moment += (darkness(x) - floor) * x;
    }
    return moment / weight;
}

struct FrameLine {
    double column;  // on the whole, across bands of lines
    double drift;   // pixels from the first line to the last
};

// Bands where something darker crosses near the frame, so that the darkest
// column is not the frame's, stand this far off the others' middle and are left out.
constexpr double FRAME_OUTLIER_PIXELS = 3.0;

// Over `lines` lines from `from` (all of them: -1).
FrameLine frame_line(const DecodedChart& chart, int from = 0, int lines = -1) {
    const int end = lines < 0 ? chart.lines : std::min(chart.lines, from + lines);
    std::vector<double> bands;
    std::vector<double> columns;
    for (int first = from; first + BAND_LINES <= end; first += BAND_LINES) {
        bands.push_back(first);
        columns.push_back(frame_column(chart, first));
    }
    EXPECT_GE(bands.size(), 5u);
    std::vector<double> sorted = columns;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (std::abs(columns[i] - middle) > FRAME_OUTLIER_PIXELS) {
            continue;
        }
        n += 1;
        sx += bands[i];
        sy += columns[i];
        sxx += bands[i] * bands[i];
        sxy += bands[i] * columns[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {sy / n, slope * (end - from)};
}

class DecodeRecordings : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(DecodeRecordings, GiveStraightLegibleCharts) {
    const fs::path recording = fs::path(ZELKORA_SAMPLES_DIR) / GetParam().file;
    if (!fs::exists(recording)) {
        GTEST_SKIP() << "the off-air recordings are not here: " << recording;
    }
    TempDrive drive;
    const std::string out = (drive.dir() / "chart.png").string();
    const RunResult run = run_program({"decode", recording.string(), "--width", "640", "--levels", "16", "-o", out, "--drive", drive.dir().string()}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::printf("%s", run.err.c_str());
    EXPECT_NE(run.err.find("(from the phasing"), std::string::npos) << run.err;
    const DecodedChart chart = read_decoded_chart(out);
    EXPECT_NEAR(chart.lines, GetParam().lines, 6);
    // A chart: mostly white paper, with lines and lettering in black.
    const auto white = std::count(chart.levels.begin(), chart.levels.end(), 0);
    const auto black = std::count(chart.levels.begin(), chart.levels.end(), 15);
    EXPECT_GT(white, static_cast<long>(chart.levels.size()) / 2);
    EXPECT_GT(black, static_cast<long>(chart.levels.size()) / 100);
    // Straight: the frame line drifts by less than a pixel from top to bottom,
    // and stands where the phasing pulses ended.
    const FrameLine frame = frame_line(chart);
    std::printf("%s: frame line at column %.2f, drifting %.2f pixels over the chart\n", GetParam().file, frame.column,
                frame.drift);
    EXPECT_NEAR(frame.column, FRAME_COLUMN, 2.0);
    EXPECT_LT(std::abs(frame.drift), 1.0);
}

// The recording from `seconds` on, as a recording that began then: the same header, less of the samples.
void cut_recording(const fs::path& from, const fs::path& to, double seconds) {
    std::ifstream in(from, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto word = [&](size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        }
        return value;
    };
    constexpr size_t RIFF_HEADER = 12;
    constexpr size_t CHUNK_HEADER = 8;
    uint32_t rate = 0;
    uint32_t block = 0;
    for (size_t at = RIFF_HEADER; at + CHUNK_HEADER <= bytes.size();) {
        const uint32_t size = word(at + 4, 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            rate = word(at + CHUNK_HEADER + 4, 4);
            block = word(at + CHUNK_HEADER + 12, 2);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const size_t data = at + CHUNK_HEADER;
            const size_t skip = std::min<size_t>(size, static_cast<size_t>(seconds * rate) * block);
            std::vector<char> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(data));
            const uint32_t kept = size - static_cast<uint32_t>(skip);
            for (int i = 0; i < 4; ++i) {
                out[at + 4 + static_cast<size_t>(i)] = static_cast<char>(kept >> (8 * i));
                out[4 + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(data) - 8 + kept) >> (8 * i));
            }
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data + skip),
                       bytes.begin() + static_cast<std::ptrdiff_t>(data + size));
            std::ofstream(to, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
            return;
        }
        at += CHUNK_HEADER + size + (size & 1);
    }
}

// How alike two charts are where the later one's lines fall on the earlier's,
// from `line` of the earlier on: the correlation of their levels.
double likeness_from(const DecodedChart& whole, const DecodedChart& cut, int line) {
    double sw = 0, sc = 0, sww = 0, scc = 0, swc = 0;
    double n = 0;
    for (int y = 0; y < cut.lines && y + line < whole.lines; ++y) {
        for (int x = 0; x < cut.width; ++x) {
            const double w = whole.levels[static_cast<size_t>((y + line) * whole.width + x)];
            const double c = cut.levels[static_cast<size_t>(y * cut.width + x)];
            sw += w, sc += c, sww += w * w, scc += c * c, swc += w * c;
            n += 1;
        }
    }
    if (n == 0) {
        return 0;
    }
    const double covariance = swc / n - sw / n * sc / n;
    const double spread = std::sqrt((sww / n - sw / n * sw / n) * (scc / n - sc / n * sc / n));
    return spread > 0 ? covariance / spread : 0;
}

struct Cut {
    const char* name;
    double seconds;  // into the recording
    const char* line_start;  // as the report line gives it
    double drift_pixels;     // how far its frame line may lean against the whole chart's
};

// A recording that begins late, 2 s into the phasing, just after it, or 60
// lines into the picture, gives the chart of the whole recording, from where
// it began, at the same column and as straight.
TEST_P(DecodeRecordings, BegunLateGiveTheSameChart) {
    const RecordingCase& c = GetParam();
    const fs::path recording = fs::path(ZELKORA_SAMPLES_DIR) / c.file;
    if (!fs::exists(recording)) {
        GTEST_SKIP() << "the off-air recordings are not here: " << recording;
    }
    TempDrive drive;
    const auto decoded = [&](const fs::path& wav, std::string& report) {
        const std::string out = (drive.dir() / "chart.png").string();
        const RunResult run = run_program({"decode", wav.string(), "--width", "640", "--levels", "16", "-o", out,
                                           "--drive", drive.dir().string()},
                                          "");
        EXPECT_EQ(run.exit_status, 0) << run.err;
        report = run.err;
        return read_decoded_chart(out);
    };
    std::string report;
    const DecodedChart whole = decoded(recording, report);
    constexpr double LINE_SECONDS = 0.5;
    // With no phasing, the line length is the picture's alone: on a chart whose
    // meridians converge, its frame may lean a pixel over the lines left.
    const Cut cuts[] = {{"2 s into the phasing", c.phasing_from_s + 2, "line start from the phasing,", 0.5},
                        {"just after the phasing", c.picture_from_s + LINE_SECONDS, "line start from the picture's frame", 0.5},
                        {"60 lines into the picture", c.picture_from_s + 60 * LINE_SECONDS, "line start from the picture's frame", 1.25}};
    for (const Cut& cut : cuts) {
        const fs::path wav = drive.dir() / "late.wav";
        cut_recording(recording, wav, cut.seconds);
        const DecodedChart late = decoded(wav, report);
        ASSERT_GT(late.lines, 0) << cut.name << ": " << report;
        EXPECT_NE(report.find(cut.line_start), std::string::npos) << cut.name << ": " << report;
        // Where the late chart's first line stands in the whole one, near where the cut fell.
        const int expected_line = std::max(0, static_cast<int>((cut.seconds - c.picture_from_s) / LINE_SECONDS));
        constexpr int LINES_OFF_MAX = 8;
        int best_line = 0;
        double best = -1;
        for (int line = std::max(0, expected_line - LINES_OFF_MAX); line <= expected_line + LINES_OFF_MAX; ++line) {
            const double likeness = likeness_from(whole, late, line);
            if (likeness > best) {
                best = likeness;
                best_line = line;
            }
        }
        // The frame line as the whole recording has it over the same lines: a real
        // recording's clock wanders a little, and its frame line with it.
        const FrameLine frame = frame_line(late);
        const FrameLine whole_frame = frame_line(whole, best_line, late.lines);
        std::printf("%s begun %s: %d lines from line %d of the whole, alike %.2f, frame line at column %.2f, "
                    "drifting %.2f pixels (the whole: %.2f, %.2f)\n",
                    c.file, cut.name, late.lines, best_line, best, frame.column, frame.drift, whole_frame.column,
                    whole_frame.drift);
        constexpr double SAME_CHART = 0.8;
        constexpr double SAME_PLACE_PIXELS = 0.5;
        EXPECT_GT(best, SAME_CHART) << cut.name << ": " << report;
        EXPECT_NEAR(frame.column, whole_frame.column, SAME_PLACE_PIXELS) << cut.name << ": " << report;
        EXPECT_NEAR(frame.drift, whole_frame.drift, cut.drift_pixels) << cut.name << ": " << report;
    }
}

INSTANTIATE_TEST_SUITE_P(OffAir, DecodeRecordings,
                         ::testing::Values(RecordingCase{"gya-surface-prognosis-t96.wav", 306, 3.5, 24.0},
                                           RecordingCase{"gya-surface-prognosis-t24.wav", 275, 0.6, 21.0}),
                         NamedByPrintTo());

}  // namespace
