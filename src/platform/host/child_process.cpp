#include "platform/host/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int EXIT_STATUS_AFTER_SIGNAL = 128;
constexpr size_t READ_CHUNK = 4096;
// Open files kept for this process's own: its standard files, a pipe being made, the signal pipe, libraries.
constexpr rlim_t FILES_KEPT = 16;

bool is_for_now(int error_number) { return error_number == EMFILE || error_number == ENFILE || error_number == EAGAIN; }

void close_pipe(int (&ends)[2]) {
    close(ends[0]);
    close(ends[1]);
}

// Whole lines to heard; false when the pipe has closed.
bool read_lines(Child& child, size_t index, const std::function<void(size_t, std::string_view)>& heard) {
    char buffer[READ_CHUNK];
    const ssize_t got = read(child.error_pipe, buffer, sizeof buffer);
    if (got < 0) {
        // An interrupted or empty read is not an end: the pipe stays open and the next poll tries
        // again.
        return errno == EINTR || errno == EAGAIN;
    }
    if (got == 0) {
        // A last line without a newline is still heard before the end is reported.
        if (!child.unfinished.empty()) {
            heard(index, child.unfinished);
            child.unfinished.clear();
        }
        return false;
    }
    child.unfinished.append(buffer, static_cast<size_t>(got));
    size_t newline = 0;
    while ((newline = child.unfinished.find('\n')) != std::string::npos) {
        heard(index, std::string_view(child.unfinished).substr(0, newline));
        child.unfinished.erase(0, newline + 1);
    }
    return true;
}

}  // namespace

std::optional<Child> start_child(const std::vector<std::string>& argv, std::string& error, bool& for_now) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        for_now = is_for_now(errno);
        error = std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int fault = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (fault != 0) {
        close_pipe(ends);
        for_now = is_for_now(fault);
        error = std::strerror(fault);
        return std::nullopt;
    }
    close(ends[1]);
    return Child{pid, ends[0], {}};
}

std::vector<size_t> hear_children(std::vector<Child>& children, int timeout_ms,
                                  const std::function<void(size_t, std::string_view)>& heard) {
    std::vector<pollfd> watched;
    for (const Child& child : children) {
        watched.push_back({child.error_pipe, POLLIN, 0});
    }
    std::vector<size_t> closed;
    if (poll(watched.data(), watched.size(), timeout_ms) <= 0) {
        return closed;  // nothing yet, or a signal to look at
    }
    for (size_t i = 0; i < children.size(); ++i) {
        // One read for each ready pipe, so a talkative child cannot hold up the others. A closed
        // child keeps its place with pipe -1, which poll ignores, so the indices still match.
        if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_lines(children[i], i, heard)) {
            close(children[i].error_pipe);
            children[i].error_pipe = -1;
            closed.push_back(i);
        }
    }
    return closed;
}

void interrupt_child(const Child& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGINT);
    }
}

int child_exit_status(Child& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pid may be reused once waited for; -1 makes interrupt_child do nothing.
    child.pid = -1;
    if (WIFSIGNALED(status)) {
        // SIGINT is 2, so a child it ended gives 130.
        return EXIT_STATUS_AFTER_SIGNAL + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

std::string own_program_path() {
    std::error_code unknown;
    return std::filesystem::read_symlink("/proc/self/exe", unknown).string();
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

unsigned processor_count() {
    cpu_set_t usable;
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has.
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&usable));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned most_children() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return UINT32_MAX;
    }
    return files.rlim_cur > FILES_KEPT + 1 ? static_cast<unsigned>(std::min<rlim_t>(files.rlim_cur - FILES_KEPT, UINT32_MAX)) : 1;
}
