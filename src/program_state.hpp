#pragma once
// Every program-wide variable of every part back to its value at program load.
void reset_program_state();
