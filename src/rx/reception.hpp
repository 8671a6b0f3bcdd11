#pragma once
// The receive loop: every pixel-clock tick becomes one gray level, drawn at
// once and stored in the ring, two received lines to a row of pixel pairs.
void receive_image();

void reset_reception_state();
