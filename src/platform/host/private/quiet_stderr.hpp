#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// The sound libraries below SDL print their own complaints to standard error
// when a machine has no sound card; the program says what matters in one line
// of its own, so their output is silenced while a device is opened.
#include <fcntl.h>
#include <unistd.h>

class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null_device = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null_device >= 0) {
            dup2(null_device, STDERR_FILENO);
        }
        if (null_device >= 0) {
            close(null_device);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};
