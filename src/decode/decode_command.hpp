#pragma once

namespace decode {

// `zelkora decode SOURCE [options]`: the receiver without window or menus.
// Charts are found, straightened and written as PNG files, unattended.

// True when the command line asks for the decoder: its first argument is "decode".
bool is_decode_command(int argc, char** argv);

// argv[1] is "decode". Gives the exit status: 0 when at least one chart was
// written, 1 when none was found or one could not be written, 2 for a command
// line or a source that is not right.
int decode_main(int argc, char** argv);

}  // namespace decode
