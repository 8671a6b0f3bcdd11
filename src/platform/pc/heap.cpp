#include "platform/pc/heap.hpp"

#include <malloc.h>

void give_back_free_memory() { malloc_trim(0); }
