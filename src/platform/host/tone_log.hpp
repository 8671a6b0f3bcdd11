#pragma once
// A record of what the speaker played: one line "FREQ_HZ MS" per tone, written
// when the tone ends, so that a run without a person can be checked by ear.
// The log goes through the atomic writer: it takes the file's place only when
// it is closed, whole.
#include <cstdint>
#include <string>

// False, with the reason in error, when the log could not be written there (a
// directory, a missing directory, no permission). Creates and changes nothing.
bool tone_log_writable(const std::string& path, std::string& error);
// Starts the log. False, with the reason in error, when it cannot be started.
bool open_tone_log(const std::string& path, std::string& error);
// Puts the log in place. False, with the reason in error, when it or any of
// its lines could not be written; the old file is then as it was.
bool close_tone_log(std::string& error);
// Does nothing while no log is open.
void log_tone(unsigned frequency_hz, uint64_t duration_ms);
