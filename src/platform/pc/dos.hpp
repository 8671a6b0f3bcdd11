#pragma once
// The DOS services the program uses, over the one drive C: that the host
// provides. Paths are DOS paths; nothing outside the drive is reachable.
#include <cstddef>
#include <cstdint>

struct DosFile;

// Modes "rb", "wb" and "wt" (text: every 0x0A is written as 0x0D 0x0A).
// A file being written replaces the old one only when dos_close succeeds.
DosFile* dos_open(const char* path, const char* mode);
int dos_putc(int byte, DosFile* file);
size_t dos_read(void* buffer, size_t size, size_t count, DosFile* file);
size_t dos_write(const void* buffer, size_t size, size_t count, DosFile* file);
bool dos_error(DosFile* file);
int dos_close(DosFile* file);  // 0, or -1 when the file could not be completed
// Why the last open or close that failed did, in the host's words ("No space
// left on device"), as DOS tells its extended error.
const char* dos_failure_reason();

struct DosFind {
    char name[13];  // the 8.3 name of the match
    int next_index;
    int search_id;
};
// Ordinary files matching a DOS wildcard pattern (with an optional directory),
// in name order. 0 on a match, nonzero when there is none (more).
int dos_findfirst(const char* pattern, DosFind* find);
int dos_findnext(DosFind* find);

bool dos_path_exists(const char* path);
// The working directory as "C:\" or "C:\DIR"; false when it does not fit.
bool dos_getcwd(char* buffer, int size);
const char* dos_getenv(const char* name);
