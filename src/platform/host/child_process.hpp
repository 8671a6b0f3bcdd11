#pragma once
// Programs run beside this one, each with its standard error read back line by
// line: a batch decodes its recordings in processes of their own, so that no
// state of one recording's decoding can reach another's.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Child {
    int pid = -1;
    int error_pipe = -1;    // its standard error, read end
    std::string unfinished;  // what it said after its last newline
};

// Runs argv[0] with argv; its standard output and input are ours. nullopt, with
// the reason in error, when it cannot start; for_now says when that is for
// want of open files or processes, which a child that ends gives back.
std::optional<Child> start_child(const std::vector<std::string>& argv, std::string& error, bool& for_now);

// Waits up to timeout_ms for the children to say something, and gives each
// whole line to heard. Gives the indices of the children whose standard error
// has closed: they are ending, and child_exit_status waits for them.
std::vector<size_t> hear_children(std::vector<Child>& children, int timeout_ms,
                                  const std::function<void(size_t child, std::string_view line)>& heard);

// Asks the child to end as Ctrl-C would: it keeps what it has and exits.
void interrupt_child(const Child& child);

// 0..255 as the child exited, or 128 + the signal that ended it.
int child_exit_status(Child& child);

// This program's own file, for starting more of it.
std::string own_program_path();

bool standard_error_is_terminal();

// The processors this machine may use.
unsigned processor_count();

// How many children may run at once within this process's limit of open
// files, each holding one end of a pipe, with room kept for what else is open.
unsigned most_children();
