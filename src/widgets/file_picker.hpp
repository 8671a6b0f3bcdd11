#pragma once
// Choosing a file: the names that match the pattern in text_buf, nine to a
// page beside the labels F1..F9, F10 for the next page, Esc to leave.

constexpr int PICKER_LEFT = 0;      // Esc, after three chirps; text_buf keeps the pattern
constexpr int NO_FILE_FOUND = 2;    // text_buf holds " No file found!! Press any key"
constexpr int PICKED_NAME = 3;      // text_buf holds the slot's name without extension, maybe ""

int pick_file();

// The loader window the picker lists in: title, the labels F1..F9, the F10
// and Esc lines. Leaves the empty fill and left, top text in force.
void draw_picker_screen(const char* title, const char* other_files, const char* exit_text);
