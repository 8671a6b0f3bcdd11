/*
 * Brings up graphics, buffers and settings, runs the title screen and the main loop, then shuts
 * down. A failure in graphics or buffers returns before the settings are read, so nothing is
 * written. After that, a confirmed quit and a ProgramClosed exception both end in orderly_end,
 * which saves the settings and releases the buffers.
 */
#include "ui/startup.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "files/config_file.hpp"
#include "platform/pc/console.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/host/host.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "rx/edge_timing.hpp"
#include "ui/dialogs.hpp"
#include "widgets/boxes.hpp"
#include "ui/main_menu.hpp"
#include "widgets/overlay.hpp"
#include "widgets/pointer.hpp"
#include "ui/title_screen.hpp"
#include "widgets/screen_buffers.hpp"

namespace {

constexpr int EXIT_FATAL = 1;

bool start_graphics() {
    int driver = VGA;
    int mode = VGAHI;
    int result = registerbgidriver();
    store_credit_characters();
    // Later steps run only while result is not negative, so the first error code survives to the
    // message below.
    if (result >= 0) {
        result = registerbgifont();
    }
    if (result >= 0) {
        initgraph(&driver, &mode, "");
        result = graphresult();
    }
    if (result != grOk) {
        restorecrtmode();
        std::fprintf(stderr, "Graphics error: %s\n", grapherrormsg(result));
        return false;
    }
    return true;
}

bool take_buffers() { return ring_allocate() && take_screen_buffers(); }

void release_buffers() {
    release_screen_buffers();
    ring_release();
}

bool setup_switch_given(int argc, char** argv) {
    if (argc < 2) {
        return false;
    }
    // The copy is zero-filled and takes at most one byte less than the buffer, so a long argument
    // is cut but still terminated. The switch is found in either case and anywhere in the
    // argument: "/Setup" counts too.
    char first[TEXT_BUF_SIZE] = {};
    std::strncpy(first, argv[1], sizeof first - 1);
    for (char* c = first; *c != '\0'; ++c) {
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return std::strstr(first, "/s") != nullptr;
}

constexpr PanelText HINT_TEXTS[] = {
    {8, 450, "If the above setup is wrong or the"},
    {280, 450, " visibility of the gray-scale is incomplete,"},
    {8, 465, "select <Q> from the main menu and restart"},
    {336, 465, " the program using the /s option."},
};

void show_title(int argc, char** argv) {
    if (setup_switch_given(argc, argv)) {
        // Ends by clearing the screen, so the title drawn next starts clean and shows the chosen
        // port and interrupt.
        setup_utility();
    }
    draw_title_screen();
    outtextxy(320, 410, "Press any key to continue");
    draw_bottom_panel(445, HINT_TEXTS);
    read_whole_key();
}

// The settings are the last thing the program writes; a failure to keep them
// is told on the console the program returns to.
int orderly_end() {
    // The outcome is kept until the text screen is back, where the message can be read.
    const bool kept = write_config();
    release_buffers();
    restorecrtmode();
    if (!kept) {
        std::fprintf(stderr, "zelkora: cannot write zelkora.cfg: %s\n", dos_failure_reason());
        return EXIT_FATAL;
    }
    return 0;
}

}  // namespace

int zelkora_main(int argc, char** argv) {
    if (!start_graphics()) {
        return EXIT_FATAL;
    }
    if (!take_buffers()) {
        cleardevice();
        std::printf("Insufficient memory to run this program \n\n");
        return EXIT_FATAL;
    }
    ring_clear();
    init_gray_palette();
    init_image_path();
    read_config();
    try {
        show_title(argc, argv);
        show_main_menu();
        mouse_service(MOUSE_RESET);
        main_loop();
    } catch (const ProgramClosed&) {
        // Closing the window stops a reception or tuning as Esc would, then
        // ends the run as a confirmed quit.
        if (timeline_running()) {
            // Reception timing is stopped before orderly_end releases the buffers.
            rx_timing_stop();
        }
    }
    return orderly_end();
}
