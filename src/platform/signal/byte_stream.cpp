#include "platform/signal/private/byte_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/signal/private/reading_interrupt.hpp"

namespace {

// As much as one read takes: the largest datagram whole, so none is cut.
constexpr size_t READ_BYTES = 65536;

}  // namespace

ByteStream::ByteStream(int fd, bool datagrams, int quiet_ms) : fd_(fd), datagrams_(datagrams), quiet_ms_(quiet_ms) {
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // poll ignores negative descriptors, so the stream still reads without the pipe.
        stop_pipe_[0] = stop_pipe_[1] = -1;
    }
}

ByteStream::~ByteStream() {
    if (fd_ != STDIN_FILENO) {
        close(fd_);
    }
    for (const int fd : stop_pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ByteStream::stop() {
    const char byte = 1;
    // The byte is never taken out of the pipe, so a stop sent before a wait begins still ends that
    // wait at once.
    [[maybe_unused]] const ssize_t written = write(stop_pipe_[1], &byte, 1);
}

bool ByteStream::fill() {
    while (!ended_) {
        const std::optional<bool> readable = wait_readable();
        if (!readable) {
            return false;  // quiet
        }
        // An empty datagram brings no bytes but leaves the stream open, so the loop waits again.
        if (*readable && read_once()) {
            return true;
        }
    }
    return false;
}

std::optional<bool> ByteStream::wait_readable() {
    pollfd waits[] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}, {interrupt_wake_fd(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(waits, std::size(waits), quiet_ms_ > 0 ? quiet_ms_ : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return std::nullopt;
        }
        // Tested before the data, so a stop wins even when bytes are ready to read.
        if (ready < 0 || waits[1].revents != 0 || waits[2].revents != 0) {
            ended_ = true;
            return false;
        }
        if (waits[0].revents != 0) {
            return true;
        }
    }
}

// False when nothing came: the end, a failure, or an empty datagram.
bool ByteStream::read_once() {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_from_));
    pending_from_ = 0;
    const size_t held = pending_.size();
    pending_.resize(held + READ_BYTES);
    ssize_t got = -1;
    do {
        got = datagrams_ ? read_datagram(pending_.data() + held, READ_BYTES) : read(fd_, pending_.data() + held, READ_BYTES);
    } while (got < 0 && errno == EINTR);
    pending_.resize(held + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    // A named pipe is read without blocking, so that its open never waits.
    const bool nothing_yet = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if ((got < 0 && !nothing_yet) || (got == 0 && !datagrams_)) {
        ended_ = true;
    }
    return got > 0;
}

ssize_t ByteStream::read_datagram(uint8_t* into, size_t size) {
    iovec part{into, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd_, &message, 0);
    for (cmsghdr* note = got >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; note != nullptr;
         note = CMSG_NXTHDR(&message, note)) {
        if (note->cmsg_level == SOL_SOCKET && note->cmsg_type == SO_RXQ_OVFL) {
            uint32_t dropped = 0;
            std::memcpy(&dropped, CMSG_DATA(note), sizeof dropped);
            datagrams_lost_.store(dropped);
        }
    }
    return got;
}

uint64_t ByteStream::datagrams_lost() const {
    if (!datagrams_) {
        return 0;
    }
    uint32_t meminfo[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof meminfo;
    const bool counted = getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, meminfo, &size) == 0 && size > SK_MEMINFO_DROPS * sizeof(uint32_t);
    return std::max<uint64_t>(datagrams_lost_.load(), counted ? meminfo[SK_MEMINFO_DROPS] : 0);
}

size_t ByteStream::read_some(std::span<uint8_t> out) {
    if (pending_from_ == pending_.size() && !fill()) {
        return 0;
    }
    const size_t count = std::min(out.size(), pending_.size() - pending_from_);
    std::memcpy(out.data(), pending_.data() + pending_from_, count);
    pending_from_ += count;
    return count;
}

size_t ByteStream::read_full(std::span<uint8_t> out) {
    size_t count = 0;
    // A result shorter than asked means the stream ended or went quiet; the bytes got so far are
    // kept in out.
    while (count < out.size()) {
        const size_t got = read_some(out.subspan(count));
        if (got == 0) {
            break;
        }
        count += got;
    }
    return count;
}

// Consumes nothing, so the next read returns the same bytes. The span is shorter than count when
// the stream ends or goes quiet first.
std::span<const uint8_t> ByteStream::peek(size_t count) {
    while (pending_.size() - pending_from_ < count && fill()) {
    }
    return std::span<const uint8_t>(pending_).subspan(pending_from_, std::min(count, pending_.size() - pending_from_));
}
