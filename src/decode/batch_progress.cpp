#include "decode/batch_progress.hpp"

#include <cmath>
#include <cstdio>

#include "platform/pc/number_text.hpp"

namespace decode {
namespace {

constexpr std::string_view PROGRESS_WORD = "progress ";
constexpr std::string_view NO_FAX_WORDS = "zelkora decode: no fax found in ";
// A terminal's width is not asked; this is the narrowest one in use.
constexpr size_t BOARD_COLUMNS = 79;
// Before this share has been read, a time left would be a guess.
constexpr double LEAST_FRACTION_FOR_TIME = 0.01;

// Up one line and clear it, as every terminal since the VT100 does.
constexpr const char* LINE_UP_AND_CLEAR = "\x1b[1A\x1b[2K";

void erase(ProgressBoard& board) {
    for (; board.lines_shown > 0; --board.lines_shown) {
        std::fputs(LINE_UP_AND_CLEAR, stderr);
    }
}

void draw(ProgressBoard& board, const std::vector<RecordingProgress>& running) {
    for (const RecordingProgress& progress : running) {
        std::fprintf(stderr, "%s\n", progress_line(progress, BOARD_COLUMNS).c_str());
    }
    board.lines_shown = running.size();
}

}  // namespace

std::string progress_line(const RecordingProgress& p, size_t columns) {
    char head[64];
    const int percent = static_cast<int>(std::floor(100 * p.fraction));
    if (p.fraction >= LEAST_FRACTION_FOR_TIME && p.fraction < 1) {
        const auto left = static_cast<long>(std::lround(p.elapsed_seconds * (1 - p.fraction) / p.fraction));
        std::snprintf(head, sizeof head, "%4d%%  %ld:%02ld left  ", percent, left / 60, left % 60);
    } else {
        std::snprintf(head, sizeof head, "%4d%%  %-11s", percent, "");
    }
    std::string line = head;
    const size_t room = columns > line.size() ? columns - line.size() : 0;
    // A long name keeps its end, where recordings differ.
    line += p.name.size() <= room ? p.name : "..." + p.name.substr(p.name.size() - (room > 3 ? room - 3 : 0));
    return line.substr(0, columns);
}

double progress_said(std::string_view line) {
    if (!line.starts_with(PROGRESS_WORD)) {
        return -1;
    }
    return number_in_range(line.substr(PROGRESS_WORD.size()), 0.0, 1.0).value_or(-1);
}

std::string progress_saying(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.4f", PROGRESS_WORD.data(), fraction);
    return text;
}

std::string no_fax_saying(std::string_view source) { return std::string(NO_FAX_WORDS) + std::string(source); }

bool says_no_fax(std::string_view line) { return line.starts_with(NO_FAX_WORDS); }

void board_say(ProgressBoard& board, std::string_view line, const std::vector<RecordingProgress>& running) {
    erase(board);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    if (board.on_terminal) {
        draw(board, running);
    }
}

void board_redraw(ProgressBoard& board, const std::vector<RecordingProgress>& running) {
    if (board.on_terminal) {
        erase(board);
        draw(board, running);
    }
}

}  // namespace decode
