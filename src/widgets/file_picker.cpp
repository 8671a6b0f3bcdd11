/*
 * Lists file names in nine slots and turns a function key into a choice. pick_file copies its
 * pattern from text_buf, fills a page and waits in read_choice; F10 loops round to the next page,
 * while the other choices end the call. The search kept in Picker runs on across pages until its
 * matches run out. The slots are cleared with the fill style that draw_picker_screen leaves, so
 * the window is drawn first.
 */
#include "widgets/file_picker.hpp"

#include <cstdio>
#include <cstring>

#include "core/state.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "widgets/alert_tones.hpp"
#include "widgets/overlay.hpp"

namespace {

constexpr int SLOTS = 9;
constexpr int SLOT_NAME_MAX = 8;
constexpr int SLOT_X = 64;
constexpr int SLOT_RIGHT = 128;
constexpr int FIRST_SLOT_Y = 15;
constexpr int SLOT_STEP = 10;
constexpr char NO_FILE_TEXT[] = " No file found!! Press any key";

// With 11 matches the first page shows nine names, the second two names and seven empty slots, and
// F10 then restarts the search. With exactly nine, the second page is empty.
enum class SearchState { restart, running, exhausted };

struct Picker {
    char slots[SLOTS][SLOT_NAME_MAX + 1] = {};
    DosFind find = {};
    SearchState state = SearchState::restart;
    char pattern[TEXT_BUF_SIZE] = {};
};

// Stops at the dot, so README.TXT gives README; the eight-character limit keeps the terminator
// inside the nine-byte slot.
void take_name(char* slot, const char* match) {
    size_t length = 0;
    while (match[length] != '\0' && match[length] != '.' && length < SLOT_NAME_MAX) {
        slot[length] = match[length];
        ++length;
    }
    slot[length] = '\0';
}

// One search step per slot; false when a restarted search finds nothing.
bool fill_slot(Picker& picker, int i) {
    if (picker.state == SearchState::restart) {
        picker.state = SearchState::running;
        if (dos_findfirst(picker.pattern, &picker.find) != 0) {
            return false;
        }
    } else if (dos_findnext(&picker.find) != 0) {
        picker.state = SearchState::exhausted;
    }
    const int y = FIRST_SLOT_Y + SLOT_STEP * i;
    // Clears the old name first, since a shorter name or an empty slot would leave parts of it
    // visible.
    bar(SLOT_X, y, SLOT_RIGHT, y + SLOT_STEP - 1);
    if (picker.state == SearchState::exhausted) {
        picker.slots[i][0] = '\0';
    } else {
        take_name(picker.slots[i], picker.find.name);
        outtextxy(SLOT_X, y, picker.slots[i]);
    }
    return true;
}

// After a page that ran out, the next one starts again from the first match.
bool fill_page(Picker& picker) {
    for (int i = 0; i < SLOTS; ++i) {
        // Only the first slot of a page can fail, because the restart state is set between pages.
        if (!fill_slot(picker, i)) {
            return false;
        }
    }
    if (picker.state == SearchState::exhausted) {
        picker.state = SearchState::restart;
    }
    return true;
}

// The function key 1..10 that was pressed, or 0 for Esc.
int read_choice() {
    for (;;) {
        const int code = read_key();
        if (code == KEY_ESC) {
            return 0;
        }
        if (code != 0) {
            continue;
        }
        const int scan = read_key();
        if (scan >= SCAN_F1 && scan <= SCAN_F10) {
            return scan - SCAN_F1 + 1;
        }
        alert_tones(1);
    }
}

}  // namespace

int pick_file() {
    Picker picker;
    std::strcpy(picker.pattern, text_buf);
    for (;;) {
        if (!fill_page(picker)) {
            std::strcpy(text_buf, NO_FILE_TEXT);
            return NO_FILE_FOUND;
        }
        const int choice = read_choice();
        if (choice == 0) {
            alert_tones(3);
            return PICKER_LEFT;
        }
        if (choice <= SLOTS) {
            std::strcpy(text_buf, picker.slots[choice - 1]);
            return PICKED_NAME;
        }
    }
}

void draw_picker_screen(const char* title, const char* other_files, const char* exit_text) {
    draw_overlay_window(title, 195, 220);
    line(0, 105, 320, 105);
    line(0, 125, 320, 125);
    char label[TEXT_BUF_SIZE];
    for (int i = 0; i < SLOTS; ++i) {
        std::snprintf(label, sizeof label, " <F%d> =", i + 1);
        outtextxy(0, FIRST_SLOT_Y + SLOT_STEP * i, label);
    }
    outtextxy(0, 112, other_files);
    outtextxy(0, 155, exit_text);
}
