#pragma once
// Which host directory is the DOS drive C:. Set it before any DOS service is
// used; until then the drive is the directory the program was started in.
#include <string>

// False, with the reason in error, when host_dir is missing or not a directory;
// the drive stays as it was.
bool set_dos_drive(const std::string& host_dir, std::string& error);
// The host directory of the drive, with symlinks resolved.
std::string dos_drive_dir();
