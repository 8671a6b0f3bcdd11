#pragma once
// A record of what the speaker played: one line "FREQ_HZ MS" per tone, written
// when the tone ends, so that a run without a person can be checked by ear.
#include <cstdint>
#include <string>

// False, with the reason in error, when the log could not be written there (a
// directory, a missing directory, no permission). Creates and changes nothing.
bool tone_log_writable(const std::string& path, std::string& error);
// Creates the file, or empties it. False, with the reason in error, when the
// file cannot be created.
bool open_tone_log(const std::string& path, std::string& error);
void close_tone_log();
// Does nothing while no log is open.
void log_tone(unsigned frequency_hz, uint64_t duration_ms);
