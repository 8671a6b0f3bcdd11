#include "platform/pc/frame.hpp"

#include <algorithm>
#include <iterator>

namespace {

// The palette a 16-colour VGA mode starts with: colour 6 is brown (register
// 20) and colours 8..15 use the bright registers 56..63.
constexpr uint8_t DEFAULT_COLOUR_REGISTERS[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                  56, 57, 58, 59, 60, 61, 62, 63};

// Static storage keeps the frame zeroed without a copy of it in the binary.
Frame screen;

}  // namespace

Frame& frame() {
    static const bool palette_set = [] {
        std::copy(std::begin(DEFAULT_COLOUR_REGISTERS), std::end(DEFAULT_COLOUR_REGISTERS),
                  screen.colour_register_of);
        return true;
    }();
    (void)palette_set;
    return screen;
}
