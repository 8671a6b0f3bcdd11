#pragma once
// A file replaced whole or not at all, for everything the program writes.
//
// The bytes go to a temporary beside the file; commit syncs it, renames it
// over the file and syncs the directory, so that after a crash or a power cut
// the name holds the old content or the new one, never a part of either.
// - The old file's mode carries over (and its owner, where that is allowed);
//   a new file gets the mode any new file gets.
// - A symlink is written through, as an editor does: the file it leads to is
//   replaced and the link stays a link.
// - A file with several hard links is rewritten in place once the new content
//   is complete in the temporary and its space is reserved, so that every name
//   keeps showing one file; only a crash in that copy can leave it mixed.
// - Something that is not a plain file (/dev/null, a pipe) is written straight.
// - The temporary's name is short and fixed in length, so any name the
//   directory can hold can be written; its leading point hides it. Its
//   writer holds a lock on it while it lives, so that the temporaries of a
//   writer killed before its commit are known and removed at the next write
//   into that directory (by age, an hour, where the file system has no locks).
// - A new file (commit_new) takes its name only at the commit, in one step
//   that fails if the name is taken: a kill leaves no empty file of the name.
// Reasons are the system's own words: "No space left on device".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // a file never committed is abandoned
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts a new content for the file `path` names; false, with the reason,
    // when nothing can be written there.
    bool open(const std::string& path);
    // False once any write has failed; the content is then never committed.
    bool write(std::span<const uint8_t> bytes);
    // Puts the content in place; false, with the reason, when it could not be
    // completed: the old file is then as it was, and no temporary is left.
    bool commit();
    // Starts a file that is to be new in the directory `path` names (a link
    // there is not followed).
    bool open_new(const std::string& path);
    // Puts the content in place as `name` in that directory, never over a file
    // that is there: false, still open, with name_taken(), when one is; the
    // caller may then try another name.
    bool commit_new(const std::string& name);
    bool name_taken() const { return name_taken_; }
    void abandon();

    bool is_open() const { return descriptor_ >= 0; }
    bool failed() const { return !reason_.empty(); }
    // Why the last call that failed did.
    const std::string& reason() const { return reason_; }

private:
    bool fail(int error_number);
    bool flush();
    bool write_out(std::span<const uint8_t> bytes);
    bool put_in_place();
    bool start_temporary(const std::string& directory);
    bool copy_into_linked_file();
    void close_all();

    int descriptor_ = -1;
    int directory_ = -1;
    bool straight_ = false;  // writing into the target itself, not a temporary
    bool hard_linked_ = false;
    bool name_taken_ = false;
    std::string temporary_;  // in directory_
    std::string target_;     // the name in directory_ that the content takes
    std::vector<uint8_t> pending_;
    std::string reason_;
};

// The whole content at once; false with the reason when it could not be written.
bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason);

// Whether a file can be written where `path` names one: a temporary is made
// there and removed at once. The reason (only) in reason when not.
bool can_write_file(const std::string& path, std::string& reason);
