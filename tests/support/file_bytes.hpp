#pragma once
// Files as the tests build them from the layout.
#include <algorithm>
#include <cstdint>
#include <vector>

// "FAX" and the pixel pairs.
inline std::vector<uint8_t> fax_file(const std::vector<uint8_t>& pairs) {
    std::vector<uint8_t> bytes(3 + pairs.size());
    bytes[0] = 'F';
    bytes[1] = 'A';
    bytes[2] = 'X';
    std::copy(pairs.begin(), pairs.end(), bytes.begin() + 3);
    return bytes;
}
