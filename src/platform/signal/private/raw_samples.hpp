#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// Samples as raw bytes, the way programs hand audio on through a pipe or a
// socket, made into samples from -1 to 1.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/signal/signal_source.hpp"

size_t sample_bytes(SampleFormat format);

// bytes.size() is a whole number of samples; out holds as many samples.
void samples_from_bytes(SampleFormat format, std::span<const uint8_t> bytes, std::span<float> out);
