#include "files/config_file.hpp"

#include <cctype>
#include <cstring>

#include "core/state.hpp"
#include "platform/dos.hpp"

namespace {

constexpr const char* CONFIG_NAME = "zelkora.cfg";
constexpr int MAX_WORD = TEXT_BUF_SIZE - 1;
constexpr int MAX_BRIGHTNESS = 63;
constexpr int END_OF_FILE = -1;

bool valid_port(int value) { return value >= 1 && value <= 4; }
bool valid_interrupt_flag(int value) { return value == 0 || value == 1; }

// A word as the configuration stores the setup name: leading white space is
// skipped, and it ends at 0x00, white space or the end of the file.
void read_word(DosFile* file, char* word) {
    int c = dos_getc(file);
    while (c != END_OF_FILE && c != 0 && std::isspace(c)) {
        c = dos_getc(file);
    }
    int length = 0;
    while (c != END_OF_FILE && c != 0 && !std::isspace(c) && length < MAX_WORD) {
        word[length++] = static_cast<char>(c);
        c = dos_getc(file);
    }
    word[length] = '\0';
}

void take_gray_table(const uint8_t* levels) {
    for (int i = 0; i < palette.size && i < GRAY_LEVELS; ++i) {
        set_gray_level(i, levels[i]);
    }
}

// A damaged file keeps the defaults for every field it does not hold whole and
// in range; a gray table is taken only as a whole.
void read_hardware_and_grays(DosFile* file) {
    uint8_t head[2 + GRAY_LEVELS];
    const size_t got = dos_read(head, 1, sizeof head, file);
    if (got >= 1 && valid_port(head[0])) {
        com_port = head[0];
    }
    if (got >= 2 && valid_interrupt_flag(head[1])) {
        irq_swap = head[1];
    }
    if (got < sizeof head) {
        return;
    }
    for (int i = 0; i < GRAY_LEVELS; ++i) {
        if (head[2 + i] > MAX_BRIGHTNESS) {
            return;
        }
    }
    take_gray_table(head + 2);
}

}  // namespace

void read_config() {
    DosFile* file = dos_open(CONFIG_NAME, "rb");
    if (file == nullptr) {
        return;
    }
    read_hardware_and_grays(file);
    uint8_t adjust[2];
    if (dos_read(adjust, 1, sizeof adjust, file) == sizeof adjust) {
        image_adjust = static_cast<int16_t>((adjust[0] << 8) | adjust[1]);
    }
    read_word(file, text_buf);
    dos_close(file);
    // A name longer than an 8.3 name can only come from a damaged file.
    if (std::strlen(text_buf) >= NAME_SIZE) {
        std::strcpy(text_buf, "none");
    }
}

void write_config() {
    DosFile* file = dos_open(CONFIG_NAME, "wb");
    if (file == nullptr) {
        return;
    }
    dos_putc(com_port, file);
    dos_putc(irq_swap, file);
    dos_write(gray_table, 1, GRAY_LEVELS, file);
    dos_putc((image_adjust >> 8) & 0xFF, file);
    dos_putc(image_adjust & 0xFF, file);
    dos_write(current_setup, 1, std::strlen(current_setup) + 1, file);
    dos_close(file);
}
