// Kept apart from the platform's names: the host's socket headers define
// address families of their own.
#include <arpa/inet.h>
#include <stdint.h>

#include "address.h"

int ParseAddress(const char *text, int32_t v6[4])
{
    if (inet_pton(AF_INET6, text, v6) == 1)
        return 0;
    return inet_pton(AF_INET, text, v6) == 1 ? 0 : -1;
}
