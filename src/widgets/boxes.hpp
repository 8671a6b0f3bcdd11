#pragma once
// The small boxes that commands share: the yes/no box, the one-line failure
// message, and the wait for one key.

// Reads one whole key: an extended key's scan code is taken with it and 0 returned.
int read_whole_key();

// The confirmation box with its question at (x, 230), after three chirps;
// true for Y, false for N. The box stays until close_confirm.
bool confirm(int x, const char* question);
void close_confirm();

// The one-line failure message of a command, from text_buf, until a key.
void show_failure_message();
