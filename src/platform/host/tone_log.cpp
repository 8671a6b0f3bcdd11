#include "platform/host/tone_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

std::FILE* tone_log = nullptr;

bool refuse(const std::string& path, int cause, std::string& error) {
    error = "cannot write the tone log " + path + ": " + std::strerror(cause);
    return false;
}

// 0, or why the directory cannot take a new file.
int directory_fault(const std::filesystem::path& dir) {
    std::error_code ignored;
    if (std::filesystem::exists(dir, ignored) && !std::filesystem::is_directory(dir, ignored)) {
        return ENOTDIR;
    }
    return access(dir.c_str(), W_OK) == 0 ? 0 : errno;
}

}  // namespace

bool tone_log_writable(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    int cause = 0;
    if (fs::is_directory(status)) {
        cause = EISDIR;
    } else if (fs::exists(status)) {
        cause = access(path.c_str(), W_OK) == 0 ? 0 : errno;
    } else {
        const fs::path dir = fs::path(path).parent_path();
        cause = directory_fault(dir.empty() ? fs::path(".") : dir);
    }
    return cause == 0 || refuse(path, cause, error);
}

bool open_tone_log(const std::string& path, std::string& error) {
    close_tone_log();
    tone_log = std::fopen(path.c_str(), "w");
    return tone_log != nullptr || refuse(path, errno, error);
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
