#pragma once
// The main menu's file commands: their prompts, the calls into the files and
// what the menu area shows afterwards.
void save_command();         // S
void load_command();         // L
void pcx_command();          // P
void path_command();         // C
void setup_load_command();   // U
void setup_write_command();  // W
