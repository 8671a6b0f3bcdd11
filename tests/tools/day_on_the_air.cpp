// A simulated day on the air, and its score.
//
//   day_on_the_air [--seed N] [--hours H] [--rate HZ] [--threads N] [--truth FILE] [--out FILE|-] [--wav]
//       writes the day as raw s16le mono (or a WAV with --wav) to standard output or FILE,
//       and a line per transmission to the truth file;
//   day_on_the_air score --truth FILE --report FILE
//       matches the decoder's report lines to the truth and prints the table and the worst cases.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/day_on_the_air.hpp"

namespace {

constexpr size_t BLOCK_SAMPLES = 1 << 16;
constexpr uint32_t DAY_RATE_HZ = 8000;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put_le(std::FILE* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        std::fputc(static_cast<int>(value >> (8 * i) & 0xFF), out);
    }
}

// A WAV header for a mono 16-bit recording of `samples`, so that the decoder reads it as a recording.
void put_wav_header(std::FILE* out, uint32_t rate, uint64_t samples) {
    const auto data_bytes = static_cast<uint32_t>(std::min<uint64_t>(samples * 2, 0xFFFFFFF0u));
    std::fputs("RIFF", out);
    put_le(out, 36 + data_bytes, 4);
    std::fputs("WAVEfmt ", out);
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, 1, 2);
    put_le(out, rate, 4);
    put_le(out, rate * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    std::fputs("data", out);
    put_le(out, data_bytes, 4);
}

int score(int argc, char** argv) {
    std::string truth_path, report_path;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        (option == "--truth" ? truth_path : option == "--report" ? report_path : truth_path) = argv[i + 1];
    }
    if (truth_path.empty() || report_path.empty()) {
        std::fprintf(stderr, "usage: day_on_the_air score --truth FILE --report FILE\n");
        return 2;
    }
    uint32_t rate = DAY_RATE_HZ;
    std::vector<DayGap> gaps;
    const std::vector<DayTransmission> truth = read_truth(file_text(truth_path), rate, gaps);
    const DayScore s = score_day(truth, gaps, rate, read_report(file_text(report_path)));
    std::printf("%s\n", s.table.c_str());
    if (!s.timed) {
        std::printf("starts not scored: the report gives times of day, not offsets into the stream\n");
    }
    std::printf("worst cases:\n%s", s.worst.c_str());
    std::printf("%d transmissions: %d found, %d missed, %d extra, %d line counts off, %d starts off, %d speeds wrong\n",
                s.transmissions, s.found, s.missed, s.extra, s.line_errors, s.start_errors, s.wrong_speed);
    return 0;
}

int render(int argc, char** argv) {
    uint64_t seed = 1;
    double hours = 12.0;
    uint32_t rate = DAY_RATE_HZ;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::string truth_path, out_path = "-";
    bool wav = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--wav") {
            wav = true;
        } else if (option == "--seed" && has_value) {
            seed = std::strtoull(argv[++i], nullptr, 0);
        } else if (option == "--hours" && has_value) {
            hours = std::atof(argv[++i]);
        } else if (option == "--rate" && has_value) {
            rate = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (option == "--threads" && has_value) {
            threads = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (option == "--truth" && has_value) {
            truth_path = argv[++i];
        } else if (option == "--out" && has_value) {
            out_path = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: day_on_the_air [--seed N] [--hours H] [--rate HZ] [--threads N] [--truth FILE] "
                         "[--out FILE|-] [--wav]\n       day_on_the_air score --truth FILE --report FILE\n");
            return 2;
        }
    }
    const auto began = std::chrono::steady_clock::now();
    const DayPlan plan = plan_day(seed, hours, rate);
    if (!truth_path.empty()) {
        std::ofstream(truth_path) << truth_text(plan);
    }
    std::FILE* out = out_path == "-" ? stdout : std::fopen(out_path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "day_on_the_air: cannot write %s\n", out_path.c_str());
        return 1;
    }
    if (wav) {
        put_wav_header(out, rate, plan.samples);
    }
    DayRenderer renderer(plan, threads);
    std::vector<int16_t> block(BLOCK_SAMPLES);
    std::vector<unsigned char> bytes(2 * BLOCK_SAMPLES);
    while (const size_t n = renderer.render(block)) {
        for (size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>(block[i]);
            bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
        if (std::fwrite(bytes.data(), 1, 2 * n, out) != 2 * n) {
            break;  // the reader went away
        }
    }
    std::fflush(out);
    if (out != stdout) {
        std::fclose(out);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "day_on_the_air: seed %llu, %.2f h, %zu transmissions, rendered in %.1f s\n",
                 static_cast<unsigned long long>(seed), static_cast<double>(plan.samples) / rate / 3600.0,
                 plan.transmissions.size(), seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "score") {
        return score(argc, argv);
    }
    return render(argc, argv);
}
