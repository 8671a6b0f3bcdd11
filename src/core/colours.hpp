#pragma once
// The colour numbers that screens draw with. A colour number is a gray level:
// under the inverted palette 0 shows white and 15 black.
constexpr int WHITE = 0;
constexpr int BLACK = 15;
constexpr int LIGHT_GRAY = 1;    // the tuning spectrum's field and the title's setup line
constexpr int PANEL_GRAY = 2;    // the panels of the overlay
constexpr int OVERLAY_GRAY = 5;  // the frames of the menus, loaders and help window
