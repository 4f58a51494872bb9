// The growing array (growing.h): its room doubles as it fills.
#include <stdlib.h>

#include "growing.h"

void *Grow(struct Growing *g)
{
    if (g->count == g->capacity) {
        size_t capacity = g->capacity == 0 ? 16 : 2 * g->capacity;
        void *more = realloc(g->items, capacity * g->size);
        if (more == NULL)
            return NULL;
        g->items = more;
        g->capacity = capacity;
    }
    return (char *)g->items + g->count++ * g->size;
}
