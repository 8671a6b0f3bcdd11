#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// A named pipe or a device, opened by its path, read as a stream.
#include <memory>
#include <string>

#include "platform/signal/signal_source.hpp"

std::unique_ptr<SignalSource> make_stream_file_source(const std::string& path, const AudioLayout& layout,
                                                      Detector detector, std::string& error);
