#pragma once
// Picture files, "*.FAX" in the image directory: "FAX" and the 307,200 pixel
// pairs of the ring, from the view origin on.
#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t FAX_SIGNATURE_SIZE = 3;
bool is_fax_signature(std::span<const uint8_t> bytes);

// name with its extension. 0 written (five chirps, current_image = name);
// 1 when the file cannot be created or completed (three chirps,
// current_image "none", an old file of that name unchanged).
int save_image(const char* name);

// The image loader screen and its picker. 0 loaded (five chirps) or left with
// Esc; 1 the file cannot be read or is no picture; 2 no picture file. For 1
// and 2 the message is in text_buf, and the ring, view_origin and
// current_image are as they were.
int load_image();
