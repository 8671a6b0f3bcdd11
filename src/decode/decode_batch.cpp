#include "decode/decode_batch.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "decode/batch_progress.hpp"
#include "decode/chart_gallery.hpp"
#include "decode/chart_report.hpp"
#include "decode/session_gallery.hpp"
#include "platform/host/child_process.hpp"
#include "platform/pc/atomic_file.hpp"
#include "platform/signal/unpaced_reading.hpp"

namespace decode {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int MOST_FAILURES_TOLD = 125;
// How a decoder's line for a chart begins, and what it says of a chart the user cut short.
constexpr std::string_view CHART_LINE_START = "chart ";
constexpr std::string_view INTERRUPTED_CHART = "(interrupted)";
// A decoder ended by a signal, as a shell tells it; the decoder itself says why it failed otherwise.
constexpr int EXIT_STATUS_AFTER_SIGNAL = 128;
// A decoder that found no chart ends so, and says whether that is for want of a fax or of a place to write.
constexpr int EXIT_STATUS_NO_CHART = 1;
// How often the board's times left are brought up to date, and how often at most it is drawn.
constexpr int REDRAW_MS = 500;
constexpr auto LEAST_REDRAW_INTERVAL = std::chrono::milliseconds(100);

// The kinds of sound file a recording comes in that the file source reads.
constexpr std::string_view SOUND_EXTENSIONS[] = {".wav", ".flac", ".ogg", ".oga", ".opus", ".aif", ".aiff",
                                                 ".aifc", ".au", ".snd", ".w64", ".caf", ".rf64", ".mp3"};

// The extension is compared in lower case, so "A.WAV" counts, and names that start with a dot do
// not. An entry whose type cannot be read is passed over, not thrown on.
bool is_sound_file(const fs::directory_entry& entry) {
    std::error_code unknown;
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return entry.is_regular_file(unknown) && !entry.path().filename().string().starts_with('.') &&
           std::find(std::begin(SOUND_EXTENSIONS), std::end(SOUND_EXTENSIONS), extension) != std::end(SOUND_EXTENSIONS);
}

// Returns an error text, empty on success; found is added to only on success. A directory without
// recordings is an error too. The names are sorted because a directory is read in no set order.
std::string sound_files_in(const std::string& dir, std::vector<std::string>& found) {
    std::error_code failed;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
        if (is_sound_file(*it)) {
            names.push_back(it->path().string());
        }
    }
    if (failed) {
        return "cannot read the directory " + dir + ": " + failed.message();
    }
    if (names.empty()) {
        return "no recording in " + dir;
    }
    std::sort(names.begin(), names.end());
    found.insert(found.end(), names.begin(), names.end());
    return {};
}

struct Running {
    std::string recording;
    RecordingProgress progress;  // its name as the report tells it
    Clock::time_point started;
    bool cut = false;  // interrupted before the end of its recording
    bool no_fax = false;  // its decoder heard none: quiet air, not a failure
};

// The elapsed time is worked out on the copies at each call; the one stored in Running is not kept
// up to date.
std::vector<RecordingProgress> board_lines(const std::vector<Running>& running) {
    std::vector<RecordingProgress> lines;
    for (const Running& r : running) {
        lines.push_back(r.progress);
        lines.back().elapsed_seconds = std::chrono::duration<double>(Clock::now() - r.started).count();
    }
    return lines;
}

struct Batch {
    const DecodeOptions& options;
    ProgressBoard board;
    std::vector<Child> children;
    std::vector<Running> running;  // one for each child
    int failures = 0;
    Clock::time_point drawn;
    Clock::time_point gallery_made{};
    std::set<std::string> unfinished{};  // as the list of them in the output directory holds them
};

void redraw(Batch& b) {
    if (Clock::now() - b.drawn >= LEAST_REDRAW_INTERVAL) {
        board_redraw(b.board, board_lines(b.running));
        b.drawn = Clock::now();
    }
}

void say(Batch& b, const std::string& line) { board_say(b.board, line, board_lines(b.running)); }

std::vector<std::string> decoder_line(const Batch& b, const std::string& recording) {
    std::vector<std::string> argv = {own_program_path(), "decode", "file:" + recording};
    // The batch alone makes the gallery, after each recording: decoders side by side would each miss the others' charts.
    std::copy_if(b.options.passed_on.begin(), b.options.passed_on.end(), std::back_inserter(argv),
                 [](const std::string& option) { return option != GALLERY_OPTION; });
    if (b.board.on_terminal) {
        argv.emplace_back("--progress");
    }
    return argv;
}

// False when the decoder could not start for now, and is to be started again once another has ended.
bool start(Batch& b, const std::string& recording) {
    std::string error;
    bool for_now = false;
    std::optional<Child> child = start_child(decoder_line(b, recording), error, for_now);
    if (!child && for_now && !b.running.empty()) {
        return false;
    }
    if (!child) {
        ++b.failures;
        say(b, "zelkora decode: cannot start a decoder for " + name_in_report(recording) + ": " + error);
        return true;
    }
    b.children.push_back(std::move(*child));
    b.running.push_back({recording, {name_in_report(recording), 0, 0}, Clock::now(), false});
    return true;
}

void heard(Batch& b, size_t index, std::string_view line) {
    Running& running = b.running[index];
    const double fraction = progress_said(line);
    if (fraction >= 0) {
        running.progress.fraction = fraction;
    } else if (says_no_fax(line)) {
        running.no_fax = true;
        say(b, std::string(line));
    } else if (line.starts_with(CHART_LINE_START)) {
        // Charts of recordings of one name, in different directories, are told apart by their recording.
        running.cut = running.cut || line.find(INTERRUPTED_CHART) != std::string_view::npos;
        say(b, running.progress.name + ": " + std::string(line));
    } else {
        say(b, std::string(line));
    }
}

// A batch of thousands of recordings makes its page now and then, not after each: each making reads every chart's text.
constexpr auto GALLERY_INTERVAL = std::chrono::seconds(10);

void make_gallery(Batch& b) {
    b.gallery_made = Clock::now();
    const Schedule* schedule = b.options.schedule.broadcasts.empty() ? nullptr : &b.options.schedule;
    if (std::string error; b.options.gallery && !write_gallery(gallery_dir(b.options), schedule, {}, error)) {
        std::fprintf(stderr, "zelkora decode: %s\n", error.c_str());
    }
}

// The recordings a batch began and did not read to their end, one file name a line as the report shows
// it: the next batch decodes them again, though some of their charts are there.
constexpr std::string_view UNFINISHED_LIST = "unfinished-recordings.txt";

std::string shown_file_name(const std::string& recording) { return name_in_report(fs::path(recording).filename().string()); }

std::set<std::string> unfinished_in(const std::string& dir) {
    std::set<std::string> names;
    std::ifstream in(fs::path(dir) / UNFINISHED_LIST);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            names.insert(line);
        }
    }
    return names;
}

void keep_unfinished(Batch& b) {
    const fs::path list = fs::path(gallery_dir(b.options)) / UNFINISHED_LIST;
    if (b.unfinished.empty()) {
        std::error_code absent;
        fs::remove(list, absent);
        return;
    }
    std::string text;
    for (const std::string& name : b.unfinished) {
        text += name + "\n";
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (std::string reason; !write_file_atomically(list.string(), bytes, reason)) {
        say(b, "zelkora decode: cannot write " + name_in_report(list.string()) + ": " + reason);
    }
}

// A recording cut short is listed as unfinished, and one read to its end taken off the list.
void note_unfinished(Batch& b, const Running& running, int status, bool read_through) {
    const std::string name = shown_file_name(running.recording);
    const bool unfinished = running.cut || status >= EXIT_STATUS_AFTER_SIGNAL;
    if (unfinished ? b.unfinished.insert(name).second : read_through && b.unfinished.erase(name) > 0) {
        keep_unfinished(b);
    }
}

void finish(Batch& b, size_t index) {
    const int status = child_exit_status(b.children[index]);
    const bool quiet_air = status == EXIT_STATUS_NO_CHART && b.running[index].no_fax;
    note_unfinished(b, b.running[index], status, status == 0 || quiet_air);
    if ((status != 0 && !quiet_air) || b.running[index].cut) {
        ++b.failures;
    }
    if (status == 0 && b.running[index].cut) {
        say(b, "zelkora decode: " + b.running[index].progress.name + " was interrupted before its end");
    }
    if (status >= EXIT_STATUS_AFTER_SIGNAL) {
        say(b, "zelkora decode: the decoder of " + b.running[index].progress.name + " ended with exit status " +
                   std::to_string(status));
    }
    b.children.erase(b.children.begin() + static_cast<std::ptrdiff_t>(index));
    b.running.erase(b.running.begin() + static_cast<std::ptrdiff_t>(index));
    if (Clock::now() - b.gallery_made >= GALLERY_INTERVAL) {
        make_gallery(b);
    }
}

// The recordings (their file names) whose charts are in `dir`.
std::set<std::string> recordings_done_in(const std::string& dir) {
    std::set<std::string> done;
    for (const GalleryChart& chart : charts_in(dir)) {
        if (!chart.recording.empty()) {
            done.insert(chart.recording);
        }
    }
    return done;
}

// The recordings whose charts are not in the output directory yet, or that a batch left unfinished;
// each other one said to be skipped.
std::vector<std::string> recordings_to_decode(Batch& b, const std::vector<std::string>& recordings) {
    if (b.options.again) {
        return recordings;
    }
    const std::set<std::string> done = recordings_done_in(gallery_dir(b.options));
    std::vector<std::string> left;
    for (const std::string& recording : recordings) {
        if (done.contains(fs::path(recording).filename().string()) && !b.unfinished.contains(shown_file_name(recording))) {
            say(b, "zelkora decode: " + name_in_report(recording) + ": skipped, its charts are in " +
                       name_in_report(gallery_dir(b.options)) + " already (--again decodes it anyway)");
        } else {
            left.push_back(recording);
        }
    }
    return left;
}

}  // namespace

std::vector<std::string> batch_recordings(const DecodeOptions& options, std::string& error) {
    std::vector<std::string> recordings;
    for (const std::string& source : options.sources) {
        const std::string path = recording_path(source).value_or(source);
        std::error_code unknown;
        // A path that does not exist is no directory either, so it goes on the list and its own
        // decoder meets the failure.
        if (!fs::is_directory(path, unknown)) {
            recordings.push_back(path);
        } else if (error = sound_files_in(path, recordings); !error.empty()) {
            // One bad directory drops the whole list, with what earlier sources gave.
            return {};
        }
    }
    return recordings;
}

int decode_batch(const DecodeOptions& options, const std::vector<std::string>& all_recordings) {
    Batch b{options, {standard_error_is_terminal(), 0}, {}, {}, 0, {}, {}, unfinished_in(gallery_dir(options))};
    const std::vector<std::string> recordings = recordings_to_decode(b, all_recordings);
    const size_t jobs = std::min(options.jobs != 0 ? options.jobs : std::max(1u, processor_count()), most_children());
    size_t next = 0;
    bool passed_on_interrupt = false;
    while (!b.running.empty() || (next < recordings.size() && !reading_interrupted())) {
        // Ctrl-C reaches every decoder from the terminal; a signal to the batch alone is passed on.
        if (reading_interrupted() && !passed_on_interrupt) {
            std::for_each(b.children.begin(), b.children.end(), interrupt_child);
            for (Running& running : b.running) {
                running.cut = true;
            }
            passed_on_interrupt = true;
        }
        while (b.running.size() < jobs && next < recordings.size() && !reading_interrupted() &&
               start(b, recordings[next])) {
            ++next;
        }
        std::vector<size_t> ended =
            hear_children(b.children, REDRAW_MS, [&b](size_t index, std::string_view line) { heard(b, index, line); });
        std::sort(ended.rbegin(), ended.rend());
        for (const size_t index : ended) {
            finish(b, index);
        }
        redraw(b);
    }
    b.failures += static_cast<int>(recordings.size() - next);  // not begun: the user ended the batch
    board_redraw(b.board, {});
    make_gallery(b);
    if (b.failures > 0) {
        std::fprintf(stderr, "zelkora decode: %d of %zu recordings failed\n", b.failures, all_recordings.size());
    }
    return std::min(b.failures, MOST_FAILURES_TOLD);
}

}  // namespace decode
