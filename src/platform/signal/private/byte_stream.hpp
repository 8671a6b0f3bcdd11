#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// Bytes from standard input, a named pipe, a device or a datagram socket. A
// wait for them ends at once when the reading is stopped or interrupted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <sys/types.h>

class ByteStream {
public:
    // Closes fd at the end, unless it is standard input. On a datagram socket
    // an empty datagram is no end, and a read gives up after `quiet_ms`
    // without one (0: never).
    ByteStream(int fd, bool datagrams, int quiet_ms = 0);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Up to out.size() bytes, waiting for the first. 0 at the end of the
    // stream, after a failure, once stopped or interrupted, or when it was quiet.
    size_t read_some(std::span<uint8_t> out);
    // Whether the 0 of a read was the end, rather than a quiet while.
    bool ended() const { return ended_; }
    // Whether the bytes given so far end a datagram: a frame cut there has no rest to come.
    bool at_datagram_end() const { return datagrams_ && pending_from_ == pending_.size(); }
    // Fills out unless the stream ends first; gives how much it holds.
    size_t read_full(std::span<uint8_t> out);
    // The first `count` bytes still to come (fewer when the stream ends before),
    // waiting for them; the reads after give them all the same.
    std::span<const uint8_t> peek(size_t count);

    // From any thread: a read waiting now, or any later one, gives 0.
    void stop();
    // From any thread: the datagrams a full socket buffer dropped so far, as
    // the socket tells with each datagram once SO_RXQ_OVFL is on, or as it
    // counts them itself, for drops that no datagram came after.
    uint64_t datagrams_lost() const;

private:
    bool fill();  // reads into pending_; false at the end
    std::optional<bool> wait_readable();  // nullopt: quiet for quiet_ms_
    bool read_once();
    ssize_t read_datagram(uint8_t* into, size_t size);

    int fd_;
    bool datagrams_;
    int quiet_ms_;
    int stop_pipe_[2] = {-1, -1};
    bool ended_ = false;
    std::vector<uint8_t> pending_;  // read from fd_, not yet given
    size_t pending_from_ = 0;
    std::atomic<uint64_t> datagrams_lost_ = 0;
};
