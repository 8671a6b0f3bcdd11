#pragma once
// The machine the program runs on: a window or a headless script. This is the
// one place where the two differ; everything above talks to the narrow
// services (graphics, keyboard, mouse, speaker, dos, clock) instead.
#include <cstdint>
#include <string>

#include "platform/pc/timer_clock.hpp"

// A wait with no time limit: it ends only when input arrives.
constexpr Ticks NO_TIME_LIMIT = ~Ticks{0};

// Thrown from an input call once the window is closed or the script is over;
// the entry point then ends the program in order.
struct ProgramClosed {};

class Host {
public:
    virtual ~Host() = default;
    // Opens the display; false with the reason in error when none can be had.
    virtual bool open_display(std::string& error) = 0;
    virtual void close_display() = 0;
    // Time on the program's timeline.
    virtual Ticks now() = 0;
    // Takes in the input that is due by now (host events, script actions).
    virtual void poll_input() = 0;
    // Lets time pass until `until` or until input arrives, whichever is first.
    virtual void wait_for_input(Ticks until) = 0;
    // Lets time pass until `until`; input that arrives meanwhile is kept.
    virtual void sleep_until(Ticks until) = 0;
    virtual void tone(unsigned frequency_hz) = 0;  // 0: silence
    virtual void warp_pointer(int x, int y) = 0;
    virtual bool closed() = 0;
    // False once a file the host was asked to write (a snap) could not be.
    virtual bool all_written() { return true; }
    // Shows a line of the program's state outside its screen: as the
    // window's title, or on standard error without a window.
    virtual void show_status(const std::string&) {}
};

Host& host();
// nullptr puts back the quiet stand-in that serves until a host is set: no
// screen, no input, and time that moves only when the program waits.
void set_host(Host* active);

// The state the user cannot see on the screen (the edges in T, the
// settings in R, the file S, P, W or F4 wrote), told by the host as a title.
void host_status(const std::string& text);
// The title that tells `text`, and "no input" while the source gives
// nothing; the window's own name alone for neither.
std::string status_title(const std::string& text, bool no_input = false);

// The signal's source as the user named it, for the lines of the state;
// "no input" when the program receives silence.
void set_input_name(const std::string& name);
const std::string& input_name();

// Throws ProgramClosed when the host has been closed.
void check_open();

// The keyboard and the pointer as at power-on: no key buffered or held, no
// pointer offered, no button down.
void reset_input_devices();
