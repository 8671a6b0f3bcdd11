/*
 * Draws text straight into the pixels of the shared frame, at a cursor that keeps its place
 * between calls. Both output functions pass finished text to write_text, which steps the cursor
 * and has draw_cell paint each visible character. Nothing scrolls: rows below the screen are
 * counted but not drawn until gotoxy moves the cursor back up.
 */
#include "platform/pc/console.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/pc/fonts.hpp"
#include "platform/pc/frame.hpp"

namespace {

constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;
constexpr int COLUMNS = SCREEN_WIDTH / CELL_WIDTH;
constexpr uint8_t TEXT_COLOUR = 15;
constexpr uint8_t BACKGROUND = 0;

// The cursor cell, counted from 1 as the console counts.
int cursor_column = 1;
int cursor_row = 1;

void new_line() {
    cursor_column = 1;
    ++cursor_row;
}

// Paints the whole cell, so the character replaces whatever was beneath it.
// Cells past the bottom of the screen are not shown.
void draw_cell(int column, int row, unsigned char c) {
    const int left = (column - 1) * CELL_WIDTH;
    const int top = (row - 1) * CELL_HEIGHT;
    // gotoxy takes any position unchecked, so this test is what keeps the pixel writes inside the
    // frame.
    if (left < 0 || top < 0 || left + CELL_WIDTH > SCREEN_WIDTH || top + CELL_HEIGHT > SCREEN_HEIGHT)
        return;
    const uint8_t* rows = font8x16_glyph(c);
    Frame& f = frame();
    for (int y = 0; y < CELL_HEIGHT; ++y)
        for (int x = 0; x < CELL_WIDTH; ++x)
            f.pixels[top + y][left + x] = (rows[y] & (0x80 >> x)) ? TEXT_COLOUR : BACKGROUND;
}

void write_text(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            new_line();
            continue;
        }
        if (*c == '\r') {
            cursor_column = 1;
            continue;
        }
        draw_cell(cursor_column, cursor_row, static_cast<unsigned char>(*c));
        // The wrap comes as soon as the last column is filled, so a full line followed by '\n'
        // leaves an empty row.
        if (++cursor_column > COLUMNS) new_line();
    }
}

}  // namespace

void gotoxy(int column, int row) {
    cursor_column = column;
    cursor_row = row;
}

void console_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // A va_list can be walked only once, and the text is formatted twice: first to measure it,
    // then to fill the buffer.
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        write_text(text.data());
    }
    va_end(arguments);
}

void console_puts(const char* text) {
    write_text(text);
    new_line();
}
