#pragma once
#ifndef ZELKORA_PLATFORM_INTERNALS
#error "an internal header of the platform: include the room's public header instead"
#endif
// A read that waits for a stream watches this too: it becomes readable, and
// stays so, once an interrupt asked the reading to end. -1 while interrupts
// end the program as usual.
int interrupt_wake_fd();
