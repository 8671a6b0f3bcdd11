#pragma once
// The name of a file as the program keeps it (current_image, current_setup):
// a base typed or picked and its extension, at most 12 characters.
#include <cstddef>

#include "core/state.hpp"

// Cut to fit, which only a name that is no 8.3 name ever is.
inline void make_file_name(char (&name)[NAME_SIZE], const char* base, const char* extension) {
    size_t length = 0;
    for (const char* part : {base, extension}) {
        for (; *part != '\0' && length < NAME_SIZE - 1; ++part) {
            name[length++] = *part;
        }
    }
    name[length] = '\0';
}
