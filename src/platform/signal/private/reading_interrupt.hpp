#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// A read that waits for a stream watches this too: it becomes readable, and
// stays so, once an interrupt asked the reading to end. -1 while interrupts
// end the program as usual.
int interrupt_wake_fd();

// While it lives, in a program whose interrupts do not end its reading (the
// interactive one), an interrupt or a termination request still ends a wait
// for a stream's first bytes, deaf to it otherwise; it then goes on to the
// program's own handler. Does nothing where the reading ends on an interrupt.
class InterruptWhileOpening {
public:
    InterruptWhileOpening();
    ~InterruptWhileOpening();
    InterruptWhileOpening(const InterruptWhileOpening&) = delete;
    InterruptWhileOpening& operator=(const InterruptWhileOpening&) = delete;
};
