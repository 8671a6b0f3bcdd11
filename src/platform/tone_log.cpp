/*
 * Keeps one optional log of tones, a line of frequency and duration for each; while no file is
 * open, log_tone does nothing.
 */
#include "platform/tone_log.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
std::FILE* tone_log = nullptr;
}

bool open_tone_log(const std::string& path, std::string& error) {
    // An earlier log is closed first, so a second open does not leak it, and a failed one leaves
    // no log in use.
    close_tone_log();
    tone_log = std::fopen(path.c_str(), "w");
    if (tone_log == nullptr) {
        error = "cannot write the tone log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void close_tone_log() {
    if (tone_log != nullptr) {
        std::fclose(tone_log);
        tone_log = nullptr;
    }
}

void log_tone(unsigned frequency_hz, uint64_t duration_ms) {
    if (tone_log == nullptr) {
        return;
    }
    std::fprintf(tone_log, "%u %" PRIu64 "\n", frequency_hz, duration_ms);
    // Flushed at once: the program may be ended at any moment.
    std::fflush(tone_log);
}
