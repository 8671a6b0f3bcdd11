#include "platform/pc/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr int LONGEST_LINK_CHAIN = 40;  // as the kernel follows them
constexpr size_t BUFFER_BYTES = 1 << 16;
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;
constexpr char TEMPORARY_PREFIX[] = ".zelkora-";
constexpr size_t TEMPORARY_RANDOM_CHARS = 8;
constexpr char TEMPORARY_CHARS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as every new file
constexpr mode_t PERMISSION_BITS = 07777;
// Where a temporary cannot be locked, one this old has no writer left.
constexpr time_t STALE_TEMPORARY_SECONDS = 3600;

std::string reason_of(int error_number) { return std::generic_category().message(error_number); }

// The file a path leads to through its symlinks; a missing one is a new file.
std::optional<fs::path> through_links(fs::path path, int& error_number) {
    for (int hop = 0; hop < LONGEST_LINK_CHAIN; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            // A name too long, or under something that is no directory, fails here already.
            error_number = errno;
            return error_number == ENOENT ? std::optional(path) : std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            return path;
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(path, error);
        if (error) {
            error_number = error.value();
            return std::nullopt;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    error_number = ELOOP;
    return std::nullopt;
}

// The file that will take the content, and what it is now.
struct Target {
    fs::path path;
    bool exists = false;
    struct stat status {};

    bool plain() const { return !exists || S_ISREG(status.st_mode); }
    fs::path directory() const { return path.has_parent_path() ? path.parent_path() : fs::path("."); }
};

// 0 when the content can go to `path`, else the reason's number. A file the
// user made read-only stays so, even where the directory would let it be replaced.
int find_target(const std::string& path, Target& target) {
    // A device or a pipe is written as named, even through links no one can
    // follow by reading them (/dev/stdout leads to "pipe:[...]").
    struct stat followed {};
    if (stat(path.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode)) {
        target = {path, true, followed};
        if (S_ISDIR(followed.st_mode)) {
            return EISDIR;
        }
        return access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    int error_number = 0;
    const std::optional<fs::path> real = through_links(path, error_number);
    if (!real) {
        return error_number;
    }
    target.path = *real;
    target.exists = stat(real->c_str(), &target.status) == 0;
    if (target.exists && S_ISDIR(target.status.st_mode)) {
        return EISDIR;
    }
    if (target.exists && access(real->c_str(), W_OK) != 0) {
        return errno;
    }
    return 0;
}

std::string temporary_name() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof TEMPORARY_CHARS - 2);
    std::string name = TEMPORARY_PREFIX;
    for (size_t i = 0; i < TEMPORARY_RANDOM_CHARS; ++i) {
        name += TEMPORARY_CHARS[pick(generator)];
    }
    return name;
}

bool is_temporary_name(std::string_view name) {
    const std::string_view prefix = TEMPORARY_PREFIX;
    return name.size() == prefix.size() + TEMPORARY_RANDOM_CHARS && name.starts_with(prefix) &&
           name.substr(prefix.size()).find_first_not_of(TEMPORARY_CHARS) == std::string_view::npos;
}

// A temporary of this program's whose writer is gone: its lock is free, or,
// where there are no locks, it is old.
bool is_stale_temporary(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    return errno != EWOULDBLOCK && std::time(nullptr) - status.st_mtime > STALE_TEMPORARY_SECONDS;
}

// Removes what writers killed before their commit left in the directory.
void remove_stale_temporaries(int directory) {
    const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed < 0 ? nullptr : fdopendir(listed);
    if (entries == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        if (!is_temporary_name(entry->d_name)) {
            continue;
        }
        const int descriptor = openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        // Removed while the lock is held, so that a writer that has just made it sees it gone.
        if (is_stale_temporary(descriptor)) {
            unlinkat(directory, entry->d_name, 0);
        }
        ::close(descriptor);
    }
    closedir(entries);
}

// A new file in the directory, private to this writer and locked for as long
// as it is open; -1 with errno set when none can be made.
int create_temporary(int directory, std::string& name) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        name = temporary_name();
        const int descriptor = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
        if (descriptor < 0 && errno == EEXIST) {
            continue;
        }
        if (descriptor < 0) {
            return -1;
        }
        // A sweep that took it between its making and the lock has removed it: make another.
        struct stat status {};
        const bool locked = flock(descriptor, LOCK_EX) == 0 || errno != EINTR;
        if (locked && fstat(descriptor, &status) == 0 && status.st_nlink > 0) {
            return descriptor;
        }
        if (!locked) {
            unlinkat(directory, name.c_str(), 0);
        }
        ::close(descriptor);
    }
    errno = EEXIST;
    return -1;
}

// 0 when `from` has become `to`, which was not there; -1 with errno (EEXIST when it was).
int rename_if_free(int directory, const std::string& from, const std::string& to) {
    struct stat there {};
    if (fstatat(directory, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return errno == ENOENT ? renameat(directory, from.c_str(), directory, to.c_str()) : -1;
}

// The old file's owner first, since a change of owner clears the set-id bits.
void take_owner_and_mode(int descriptor, const struct stat& old) {
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        [[maybe_unused]] const int ignored = fchown(descriptor, old.st_uid, old.st_gid);
    }
    fchmod(descriptor, old.st_mode & PERMISSION_BITS);
}

// Some file systems sync no directories, and some devices nothing at all.
bool synced(int descriptor) { return fsync(descriptor) == 0 || errno == EINVAL; }

bool write_all(int descriptor, const uint8_t* bytes, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t done = at < 0 ? ::write(descriptor, bytes, size) : pwrite(descriptor, bytes, size, at);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            if (done == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
        if (at >= 0) {
            at += done;
        }
    }
    return true;
}

}  // namespace

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::fail(int error_number) {
    reason_ = reason_of(error_number);
    return false;
}

bool AtomicFile::open(const std::string& path) {
    abandon();
    reason_.clear();
    Target target;
    if (const int fault = find_target(path, target); fault != 0) {
        return fail(fault);
    }
    if (!target.plain()) {
        straight_ = true;
        descriptor_ = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        return descriptor_ >= 0 || fail(errno);
    }
    if (!start_temporary(target.directory())) {
        return false;
    }
    target_ = target.path.filename().string();
    if (target.exists) {
        take_owner_and_mode(descriptor_, target.status);
        hard_linked_ = target.status.st_nlink > 1;
    }
    return true;
}

bool AtomicFile::start_temporary(const std::string& directory) {
    directory_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        return fail(errno);
    }
    remove_stale_temporaries(directory_);
    descriptor_ = create_temporary(directory_, temporary_);
    if (descriptor_ < 0) {
        const int error_number = errno;
        close_all();
        return fail(error_number);
    }
    return true;
}

bool AtomicFile::open_new(const std::string& path) {
    abandon();
    reason_.clear();
    const fs::path named(path);
    return start_temporary(named.has_parent_path() ? named.parent_path().string() : ".");
}

// The name is taken in one step that fails when it is there: renamed without
// replacing, or, where a file system cannot, linked and the temporary let go.
bool AtomicFile::commit_new(const std::string& name) {
    if (std::exchange(name_taken_, false)) {
        reason_.clear();
    }
    if (!is_open() || straight_ || !target_.empty()) {
        return failed() ? false : fail(EBADF);
    }
    if (!flush() || !(synced(descriptor_) || fail(errno))) {
        abandon();
        return false;
    }
    int placed = renameat2(directory_, temporary_.c_str(), directory_, name.c_str(), RENAME_NOREPLACE);
    bool renamed = placed == 0;
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        placed = linkat(directory_, temporary_.c_str(), directory_, name.c_str(), 0);
    }
    // A file system with neither (FAT): the name is looked at, then taken, in two steps.
    if (placed != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
        placed = rename_if_free(directory_, temporary_, name);
        renamed = placed == 0;
    }
    if (placed != 0) {
        const int error_number = errno;
        if (error_number == EEXIST) {
            name_taken_ = true;
            return fail(error_number);
        }
        abandon();
        return fail(error_number);
    }
    if (!renamed) {
        unlinkat(directory_, temporary_.c_str(), 0);
    }
    temporary_.clear();
    const bool complete = synced(directory_) || fail(errno);
    close_all();
    return complete;
}

bool AtomicFile::write(std::span<const uint8_t> bytes) {
    if (!is_open() || failed()) {
        return false;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return pending_.size() < BUFFER_BYTES || flush();
}

bool AtomicFile::flush() {
    if (!is_open() || failed()) {
        return false;
    }
    const bool written = write_out(pending_);
    pending_.clear();
    return written;
}

bool AtomicFile::write_out(std::span<const uint8_t> bytes) {
    return write_all(descriptor_, bytes.data(), bytes.size(), -1) || fail(errno);
}

bool AtomicFile::commit() {
    if (!is_open()) {
        return failed() ? false : fail(EBADF);
    }
    const bool complete = flush() && (synced(descriptor_) || fail(errno)) && put_in_place();
    if (!complete) {
        abandon();
        return false;
    }
    close_all();
    return true;
}

bool AtomicFile::put_in_place() {
    if (straight_) {
        const int descriptor = std::exchange(descriptor_, -1);
        return ::close(descriptor) == 0 || fail(errno);
    }
    if (hard_linked_) {
        return copy_into_linked_file();
    }
    if (renameat(directory_, temporary_.c_str(), directory_, target_.c_str()) != 0) {
        return fail(errno);
    }
    temporary_.clear();
    return synced(directory_) || fail(errno);
}

// Rewrites the linked file from the complete temporary. Its space is reserved
// first, so that a full disk is found while the old content is still whole.
bool AtomicFile::copy_into_linked_file() {
    const off_t size = lseek(descriptor_, 0, SEEK_END);
    const int linked = openat(directory_, target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (size < 0 || linked < 0) {
        return fail(errno);
    }
    const auto give_up = [&](int error_number) {
        ::close(linked);
        return fail(error_number);
    };
    if (size > 0 && fallocate(linked, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        return give_up(errno);
    }
    std::vector<uint8_t> chunk(BUFFER_BYTES);
    for (off_t at = 0; at < size;) {
        const ssize_t got = pread(descriptor_, chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || !write_all(linked, chunk.data(), static_cast<size_t>(got), at)) {
            return give_up(got == 0 ? EIO : errno);
        }
        at += got;
    }
    if (ftruncate(linked, size) != 0 || !synced(linked)) {
        return give_up(errno);
    }
    if (::close(linked) != 0) {
        return fail(errno);
    }
    unlinkat(directory_, temporary_.c_str(), 0);
    temporary_.clear();
    return synced(directory_) || fail(errno);
}

void AtomicFile::abandon() {
    if (directory_ >= 0 && !temporary_.empty()) {
        unlinkat(directory_, temporary_.c_str(), 0);
    }
    close_all();
}

void AtomicFile::close_all() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (directory_ >= 0) {
        ::close(directory_);
    }
    descriptor_ = -1;
    directory_ = -1;
    straight_ = false;
    hard_linked_ = false;
    name_taken_ = false;
    temporary_.clear();
    target_.clear();
    pending_.clear();
}

bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    AtomicFile file;
    if (file.open(path) && file.write(bytes) && file.commit()) {
        return true;
    }
    reason = file.reason();
    return false;
}

bool can_write_file(const std::string& path, std::string& reason) {
    Target target;
    if (const int fault = find_target(path, target); fault != 0) {
        reason = reason_of(fault);
        return false;
    }
    AtomicFile probe;
    if (target.plain() && !probe.open(path)) {
        reason = probe.reason();
        return false;
    }
    return true;
}
