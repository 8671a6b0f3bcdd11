#pragma once
// A batch: many recordings, each decoded by a decoder process of its own, as
// many at once as the machine has processors (or -j says).
#include <string>
#include <vector>

#include "decode/decode_options.hpp"

namespace decode {

// The recordings a batch's sources name: each file as given, and the sound
// files of each directory in name order. Empty, with the reason, when a
// directory cannot be read or holds none.
std::vector<std::string> batch_recordings(const DecodeOptions& options, std::string& error);

// Decodes every recording; gives the number that failed (at most 125, where
// exit statuses with other meanings start).
int decode_batch(const DecodeOptions& options, const std::vector<std::string>& recordings);

}  // namespace decode
