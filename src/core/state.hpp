#pragma once
// The program-wide settings and state that every part of the program shares.
#include <array>
#include <cstdint>

#include "core/fax_standard.hpp"
#include "platform/pc/graphics.hpp"

constexpr int TEXT_BUF_SIZE = 42;    // 41 characters and the terminator
constexpr int NAME_SIZE = 13;        // an 8.3 name and the terminator
constexpr int IMAGE_PATH_SIZE = 28;  // 27 characters and the terminator

// Reception settings: the five values of a setup.
extern int16_t image_adjust;
extern uint16_t black_edge;
extern uint16_t white_edge;
extern uint16_t lpm;
extern uint16_t page_wrap;

// Hardware configuration.
extern uint8_t com_port;
extern uint8_t irq_swap;

extern uint8_t gray_table[GRAY_LEVELS];
extern palettetype palette;

extern char current_image[NAME_SIZE];
extern char current_setup[NAME_SIZE];
extern char image_path[IMAGE_PATH_SIZE];
extern uint8_t menu_shown;
extern char text_buf[TEXT_BUF_SIZE];

// Gray level `level` shows `brightness` (0..63): the table entry and its colour register.
void set_gray_level(int level, uint8_t brightness);

// The gray table before any file changes it: even steps, white full white.
std::array<uint8_t, GRAY_LEVELS> default_gray_table();
void init_gray_palette();
void init_image_path();

// The settings above back to their values at program load.
void reset_core_state();
