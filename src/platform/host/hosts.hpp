#pragma once
// Builds the host the command line asks for.
#include <memory>
#include <string>

#include "platform/host/command_line.hpp"
#include "platform/host/host.hpp"

// nullptr, with the reason in error ("script line N: ..." for a bad script,
// or a snap onto a file the run reads), when the host cannot be made. The
// drive must be set first.
std::unique_ptr<Host> make_host(const HostOptions& options, std::string& error);
