#include "rx/reception.hpp"

#include "ui/alert_tones.hpp"

void receive_image() { alert_tones(3); }

void reset_reception_state() {}
