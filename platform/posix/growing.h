// A growing array of fixed-size items, for the lists the finder builds
// from /proc and the kernel's socket dumps.  Host-facing.
#ifndef ROVANDEL_GROWING_H
#define ROVANDEL_GROWING_H

#include <stddef.h>

// items (to be freed) holds count items of size bytes, room for capacity;
// all zero but size before the first item.
struct Growing {
    void *items;
    size_t count, capacity, size;
};

// A new item at the end (its bytes as they come), or NULL when there is
// no memory for it, the items kept.
void *Grow(struct Growing *g);

#endif
