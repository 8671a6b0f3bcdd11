/*
 * Reads keys one at a time until Enter or Esc, editing text_buf in place and keeping it terminated
 * after each change. take_key alters the text and its length together, and draw_entry then
 * repaints the end of the line. A refused key chirps and leaves the text as it was.
 */
#include "widgets/text_entry.hpp"

#include <cctype>

#include "core/state.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "widgets/alert_tones.hpp"

namespace {

constexpr int NAME_LIMIT = 8;
constexpr int PATH_LIMIT = 26;
constexpr int CELL_WIDTH = 8;
constexpr int CURSOR_DROP = 10;

bool allowed_character(int code, int path_mode) {
    // isalnum is defined only for unsigned char values and EOF, so the range is checked first.
    if (code < 0 || code >= 0x80) {
        return false;
    }
    if (std::isalnum(code)) {
        return true;
    }
    return path_mode && (code == '\\' || code == ':');
}

void draw_entry(int x, int y, int length) {
    // Clears the last character, the cursor and one cell beyond. When a backspace cuts length from
    // 3 to 2, cells 1 to 3 are cleared: cell 2 held the erased character and cell 3 the old
    // cursor.
    bar(x + CELL_WIDTH * (length - 1), y, x + CELL_WIDTH * (length + 2) - 1, y + CURSOR_DROP);
    outtextxy(x, y, text_buf);
    const int cursor_x = x + CELL_WIDTH * length;
    line(cursor_x, y + CURSOR_DROP, cursor_x + CELL_WIDTH - 1, y + CURSOR_DROP);
}

// One key of the entry; false when it was refused.
bool take_key(int code, int& length, int limit, int path_mode) {
    if (code == 0) {
        read_key();  // the scan code of an extended key is never a character
        return false;
    }
    if (code == KEY_BACKSPACE) {
        if (length == 0) {
            return false;
        }
        text_buf[--length] = '\0';
        return true;
    }
    if (!allowed_character(code, path_mode) || length >= limit) {
        return false;
    }
    text_buf[length++] = static_cast<char>(std::toupper(code));
    text_buf[length] = '\0';
    return true;
}

}  // namespace

int enter_text(int16_t x, int16_t y, int path_mode) {
    const int limit = path_mode ? PATH_LIMIT : NAME_LIMIT;
    int length = 0;
    text_buf[0] = '\0';
    line(x, y + CURSOR_DROP, x + CELL_WIDTH, y + CURSOR_DROP);
    int code = read_key();
    while (code != KEY_ENTER && code != KEY_ESC) {
        if (!take_key(code, length, limit, path_mode)) {
            alert_tones(1);
        }
        draw_entry(x, y, length);
        code = read_key();
    }
    bar(x + CELL_WIDTH * length, y, x + CELL_WIDTH * length + 15, y + CURSOR_DROP);
    return code == KEY_ESC ? 1 : 0;
}
