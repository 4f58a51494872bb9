// The calling thread's last error code.
#include "platform.h"

static __thread DWORD lastError __attribute__((tls_model("initial-exec")));

DWORD WINAPI GetLastError(void)
{
    return lastError;
}

void WINAPI SetLastError(DWORD code)
{
    lastError = code;
}
