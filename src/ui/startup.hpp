#pragma once
// The entry point of the program proper: start-up and the orderly end.
#include <cstdint>

// argv[0] is the program name; argv[1], when there, is examined for "/s".
// Returns the exit status.
int zelkora_main(int argc, char** argv);
