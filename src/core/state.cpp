/*
 * Defines the shared settings and brings them to their starting values, both at load and again
 * through reset_core_state. That reset also empties the gray table and palette, so
 * init_gray_palette has to run afterwards, once graphics are up. init_image_path separately builds
 * the directory prefix for pictures from the environment or the working directory.
 */
#include "core/state.hpp"

#include <cctype>
#include <cstring>

#include "platform/pc/dos.hpp"

namespace {

constexpr int16_t INITIAL_IMAGE_ADJUST = 0;
constexpr uint16_t INITIAL_BLACK_EDGE = 920;  // about 1297 Hz
constexpr uint16_t INITIAL_WHITE_EDGE = 628;  // about 1900 Hz
constexpr uint16_t INITIAL_LPM = 120;
constexpr uint8_t INITIAL_COM_PORT = 2;
constexpr uint8_t INITIAL_IRQ_SWAP = 1;

}  // namespace

int16_t image_adjust = INITIAL_IMAGE_ADJUST;
uint16_t black_edge = INITIAL_BLACK_EDGE;
uint16_t white_edge = INITIAL_WHITE_EDGE;
uint16_t lpm = INITIAL_LPM;
uint16_t page_wrap;

uint8_t com_port = INITIAL_COM_PORT;
uint8_t irq_swap = INITIAL_IRQ_SWAP;

uint8_t gray_table[GRAY_LEVELS];
palettetype palette;

char current_image[NAME_SIZE] = "none";
char current_setup[NAME_SIZE] = "none";
char image_path[IMAGE_PATH_SIZE];
uint8_t menu_shown;
char text_buf[TEXT_BUF_SIZE];

namespace {

// 26 characters, an added backslash and the terminator fill the 28 bytes of image_path exactly.
constexpr size_t ZK_PATH_MAX = 26;
constexpr size_t WORKING_DIR_MAX = 25;
constexpr uint8_t FULL_WHITE = 63;
constexpr uint8_t GRAY_STEP = 4;

}  // namespace

// The level is mapped through palette.colors, so getpalette must have filled the palette first.
// The level is not checked and must be 0 to 15.
void set_gray_level(int level, uint8_t brightness) {
    gray_table[level] = brightness;
    setrgbpalette(palette.colors[level], brightness, brightness, brightness);
}

void reset_core_state() {
    image_adjust = INITIAL_IMAGE_ADJUST;
    black_edge = INITIAL_BLACK_EDGE;
    white_edge = INITIAL_WHITE_EDGE;
    lpm = INITIAL_LPM;
    page_wrap = 0;
    com_port = INITIAL_COM_PORT;
    irq_swap = INITIAL_IRQ_SWAP;
    std::memset(gray_table, 0, sizeof gray_table);
    palette = {};
    std::strcpy(current_image, NO_NAME);
    std::strcpy(current_setup, NO_NAME);
    image_path[0] = '\0';
    menu_shown = 0;
    text_buf[0] = '\0';
}

std::array<uint8_t, GRAY_LEVELS> default_gray_table() {
    std::array<uint8_t, GRAY_LEVELS> table{};
    for (int level = 0; level < GRAY_LEVELS; ++level) {
        // Level 1 gets 4 * 14 = 56 and level 15 gets 0, so brightness falls as the level rises.
        table[static_cast<size_t>(level)] = static_cast<uint8_t>(GRAY_STEP * (GRAY_LEVELS - 1 - level));
    }
    // White is full white, not the 60 that the even steps give it.
    table[0] = FULL_WHITE;
    return table;
}

void init_gray_palette() {
    getpalette(&palette);
    const std::array<uint8_t, GRAY_LEVELS> table = default_gray_table();
    // Stops at the shorter of the two tables, so neither is indexed past its end.
    for (int level = 0; level < palette.size && level < GRAY_LEVELS; ++level) {
        set_gray_level(level, table[static_cast<size_t>(level)]);
    }
}

void init_image_path() {
    const char* zk_path = dos_getenv("ZK_PATH");
    image_path[0] = '\0';
    // An unset or overlong ZK_PATH falls back to the working directory. If that fails or is too
    // long as well, the path stays empty and ends up as a lone backslash.
    if (zk_path != nullptr && std::strlen(zk_path) <= ZK_PATH_MAX) {
        std::strcpy(image_path, zk_path);
    } else {
        char working_dir[TEXT_BUF_SIZE];
        if (dos_getcwd(working_dir, sizeof working_dir) &&
            std::strlen(working_dir) <= WORKING_DIR_MAX) {
            std::strcpy(image_path, working_dir);
        }
    }
    const size_t length = std::strlen(image_path);
    if (length == 0 || image_path[length - 1] != '\\') {
        std::strcat(image_path, "\\");
    }
    for (char* c = image_path; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
}
