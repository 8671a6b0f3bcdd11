#include "files/setup_file.hpp"

#include <cstring>

#include "core/state.hpp"

int write_setup(const char*) {
    std::strcpy(current_setup, "none");
    return 1;
}
