#ifndef ROVANDEL_TESTS_ADDRESS_H
#define ROVANDEL_TESTS_ADDRESS_H

#include <stdint.h>

// Stores an IPv6 or IPv4 address as a login record holds it.  Returns 0,
// or -1 for text that is neither.
int ParseAddress(const char *text, int32_t v6[4]);

#endif
