#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// Bytes from standard input, a named pipe, a device or a datagram socket. A
// wait for them ends at once when the reading is stopped or interrupted.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ByteStream {
public:
    // Closes fd at the end, unless it is standard input. On a datagram socket
    // an empty datagram is no end.
    ByteStream(int fd, bool datagrams);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Up to out.size() bytes, waiting for the first. 0 at the end of the
    // stream, after a failure, or once stopped or interrupted.
    size_t read_some(std::span<uint8_t> out);
    // Fills out unless the stream ends first; gives how much it holds.
    size_t read_full(std::span<uint8_t> out);
    // The first `count` bytes still to come (fewer when the stream ends before),
    // waiting for them; the reads after give them all the same.
    std::span<const uint8_t> peek(size_t count);

    // From any thread: a read waiting now, or any later one, gives 0.
    void stop();

private:
    bool fill();  // reads into pending_; false at the end
    bool wait_readable();
    bool read_once();

    int fd_;
    bool datagrams_;
    int stop_pipe_[2] = {-1, -1};
    bool ended_ = false;
    std::vector<uint8_t> pending_;  // read from fd_, not yet given
    size_t pending_from_ = 0;
};
