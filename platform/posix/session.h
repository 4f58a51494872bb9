// The session API's query over a records file named by the caller, for
// tests of the library's own; the shipped library exports only the
// platform's functions, which read the host's own records.
#ifndef ROVANDEL_SESSION_H
#define ROVANDEL_SESSION_H

#include "platform.h"

// As WTSQuerySessionInformationW, over the login records in the file
// named (NULL: the host's own).
BOOL QuerySessionIn(const char *records, HANDLE server, DWORD sessionId,
                    WTS_INFO_CLASS infoClass, WCHAR **buffer, DWORD *bytesReturned);

#endif
