/*
 * Runs one reset per part and holds no state itself. A new variable in a part has to be cleared in
 * that part's own reset, since nothing here touches variables directly.
 */
#include "program_state.hpp"

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "platform/host/host.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "rx/edge_timing.hpp"
#include "rx/reception.hpp"
#include "ui/main_menu.hpp"
#include "widgets/pointer.hpp"
#include "view/image_operations.hpp"
#include "view/screen_render.hpp"

void reset_program_state() {
    reset_core_state();
    reset_ring_state();
    reset_screen_render_state();
    reset_image_operations_state();
    reset_pointer_state();
    reset_main_loop_state();
    reset_timing_state();
    reset_reception_state();
    reset_timeline();
    reset_input_devices();
}
