/*
 * Draws prompts straight over the picture and blocks until a key answers them. confirm saves the
 * pixels under its box in confirm_block and close_confirm puts them back, so each confirm needs
 * its close before the next one. The failure message keeps no background.
 */
#include "widgets/boxes.hpp"

#include <cctype>

#include "core/state.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/keyboard.hpp"
#include "widgets/alert_tones.hpp"
#include "widgets/screen_buffers.hpp"

namespace {
constexpr int BOX_LEFT = 162;
constexpr int BOX_TOP = 225;
constexpr int BOX_RIGHT = 478;
constexpr int BOX_BOTTOM = 242;
}  // namespace

int read_whole_key() {
    const int code = read_key();
    // Left unread, the scan code would be taken for the next key.
    if (code == 0) {
        read_key();
    }
    return code;
}

bool confirm(int x, const char* question) {
    getimage(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, confirm_block);
    bar3d(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, 0, 0);
    bar3d(BOX_LEFT + 2, BOX_TOP + 2, BOX_RIGHT - 2, BOX_BOTTOM - 2, 0, 0);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(x, 230, question);
    alert_tones(3);
    for (;;) {
        const int answer = std::toupper(read_whole_key());
        if (answer == 'Y' || answer == 'N') {
            return answer == 'Y';
        }
        alert_tones(3);
    }
}

void close_confirm() { putimage(BOX_LEFT, BOX_TOP, confirm_block, COPY_PUT); }

void show_failure_message() {
    bar(1, 230, 319, 239);
    outtextxy(0, 230, text_buf);
    alert_tones(3);
    read_whole_key();
}
