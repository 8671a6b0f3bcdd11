#pragma once
// The heap as the host keeps it: memory that the program has freed goes back
// to the system only when asked, so that a long chart's edges, let go as its
// picture is made, make room for the picture.

// Hands the free pages of the heap back to the system.
void give_back_free_memory();
