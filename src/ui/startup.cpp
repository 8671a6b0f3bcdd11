#include "ui/startup.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "files/config_file.hpp"
#include "platform/console.hpp"
#include "platform/graphics.hpp"
#include "platform/host.hpp"
#include "platform/signal_timeline.hpp"
#include "rx/edge_timing.hpp"
#include "ui/main_menu.hpp"
#include "ui/overlay.hpp"
#include "ui/pointer.hpp"
#include "ui/title_screen.hpp"

void* menu_save_buffer;
void* cross_block;
void* frame_strips[FRAME_STRIP_COUNT];

namespace {

constexpr int EXIT_FATAL = 1;

struct BlockSize {
    int right;
    int bottom;
};

constexpr BlockSize FRAME_STRIP_SIZES[FRAME_STRIP_COUNT] = {
    {319, 3}, {3, 239}, {319, 3}, {3, 239}};

bool start_graphics() {
    int driver = VGA;
    int mode = VGAHI;
    int result = registerbgidriver();
    store_credit_characters();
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

void* take_block(int right, int bottom) { return std::malloc(imagesize(0, 0, right, bottom)); }

bool take_buffers() {
    if (!ring_allocate()) {
        return false;
    }
    menu_save_buffer = take_block(320, 240);
    cross_block = take_block(16, 16);
    bool all_granted = menu_save_buffer != nullptr && cross_block != nullptr;
    for (int i = 0; i < FRAME_STRIP_COUNT; ++i) {
        frame_strips[i] = take_block(FRAME_STRIP_SIZES[i].right, FRAME_STRIP_SIZES[i].bottom);
        all_granted = all_granted && frame_strips[i] != nullptr;
    }
    return all_granted;
}

void release_buffers() {
    for (int i = FRAME_STRIP_COUNT - 1; i >= 0; --i) {
        std::free(frame_strips[i]);
        frame_strips[i] = nullptr;
    }
    std::free(cross_block);
    std::free(menu_save_buffer);
    cross_block = nullptr;
    menu_save_buffer = nullptr;
    ring_release();
}

bool setup_switch_given(int argc, char** argv) {
    if (argc < 2) {
        return false;
    }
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
        setup_utility();
    }
    draw_title_screen();
    outtextxy(320, 410, "Press any key to continue");
    draw_bottom_panel(445, HINT_TEXTS);
    read_whole_key();
}

void show_main_menu() {
    cleardevice();
    getimage(0, 0, 320, 240, menu_save_buffer);
    draw_main_menu();
    menu_shown = 1;
}

void orderly_end() {
    write_config();
    release_buffers();
    restorecrtmode();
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
            rx_timing_stop();
        }
    }
    orderly_end();
    return 0;
}
