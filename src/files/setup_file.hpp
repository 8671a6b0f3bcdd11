#pragma once
// Setup files, "*.DAT" in the working directory: one named set of the five
// reception settings.

// 0 written, 1 the file cannot be created, 2 writing failed; on failure
// current_setup becomes "none". The name may be current_setup itself.
int write_setup(const char* name);
