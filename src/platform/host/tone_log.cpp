/*
 * Collects tone lines in one AtomicFile shared by all the functions here, so there is one log at a
 * time. Opening starts it, log_tone adds lines, and closing commits them.
 */
#include "platform/host/tone_log.hpp"

#include <cinttypes>
#include <cstdio>
#include <span>

#include "platform/pc/atomic_file.hpp"

namespace {

AtomicFile tone_log;
// Kept so that an error on closing can still name the file.
std::string tone_log_path;

bool refuse(const std::string& path, const std::string& reason, std::string& error) {
    error = "cannot write the tone log " + path + ": " + reason;
    return false;
}

}  // namespace

bool tone_log_writable(const std::string& path, std::string& error) {
    std::string reason;
    return can_write_file(path, reason) || refuse(path, reason, error);
}

bool open_tone_log(const std::string& path, std::string& error) {
    // A log still open is dropped with its lines, not committed.
    tone_log.abandon();
    tone_log_path = path;
    return tone_log.open(path) || refuse(path, tone_log.reason(), error);
}

bool close_tone_log(std::string& error) {
    if (!tone_log.is_open()) {
        return true;
    }
    return tone_log.commit() || refuse(tone_log_path, tone_log.reason(), error);
}

void log_tone(unsigned frequency_hz, uint64_t duration_ms) {
    if (!tone_log.is_open()) {
        return;
    }
    // The longest line needs 33 bytes: 10 digits, a space, 20 digits, the newline and the
    // terminator.
    char line[48];
    const int length = std::snprintf(line, sizeof line, "%u %" PRIu64 "\n", frequency_hz, duration_ms);
    tone_log.write(std::span(reinterpret_cast<const uint8_t*>(line), static_cast<size_t>(length)));
}
