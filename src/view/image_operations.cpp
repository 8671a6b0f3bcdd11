#include "view/image_operations.hpp"

#include "ui/alert_tones.hpp"

void negate_image() { alert_tones(3); }
void mirror_vertical() { alert_tones(3); }
void mirror_horizontal() { alert_tones(3); }
void zoom_zone() { alert_tones(3); }
void set_origin() { alert_tones(3); }

void reset_image_operations_state() {}
