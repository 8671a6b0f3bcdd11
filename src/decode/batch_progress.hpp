#pragma once
// What a batch shows on a terminal: the lines its recordings' decoders said,
// and under them one line per recording in progress, redrawn in place.
#include <string>
#include <string_view>
#include <vector>

namespace decode {

struct RecordingProgress {
    std::string name;
    double fraction = 0;          // of the recording read so far
    double elapsed_seconds = 0;   // since its decoder started
};

// "  42%  1:05 left  NAME", at most `columns` wide; the time once it can be told.
std::string progress_line(const RecordingProgress& progress, size_t columns);

// A decoder's own line that tells how far it has read, "progress 0.42"; the fraction, or a negative number.
double progress_said(std::string_view line);
std::string progress_saying(double fraction);

// A decoder's line that its recording held no fax: a recording of quiet air, not a failure.
std::string no_fax_saying(std::string_view source);
bool says_no_fax(std::string_view line);

struct ProgressBoard {
    bool on_terminal = false;  // off a terminal nothing but the lines said is shown
    size_t lines_shown = 0;
};

// A line above the board, to stay.
void board_say(ProgressBoard& board, std::string_view line, const std::vector<RecordingProgress>& running);
void board_redraw(ProgressBoard& board, const std::vector<RecordingProgress>& running);

}  // namespace decode
