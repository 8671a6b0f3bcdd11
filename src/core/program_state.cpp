/*
 * Returns the shared state to its starting values through the modules' own resets; the ring's
 * pointers are nulled without freeing.
 */
#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/signal_timeline.hpp"
#include "rx/edge_timing.hpp"
#include "ui/main_menu.hpp"
#include "ui/pointer.hpp"

void reset_program_state() {
    reset_core_state();
    reset_ring_state();
    reset_pointer_state();
    reset_main_loop_state();
    reset_timing_state();
    reset_timeline();
}
