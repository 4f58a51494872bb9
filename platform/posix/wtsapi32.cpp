// The session API on a host that has no session service: every query
// fails, and says so.
#include <stdlib.h>

#include "platform.h"

BOOL WINAPI WTSQuerySessionInformationW(HANDLE, DWORD, WTS_INFO_CLASS, WCHAR **, DWORD *)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

void WINAPI WTSFreeMemory(void *memory)
{
    free(memory);
}
