// ROVANDEL: reports the network address of the client computer of the
// remote desktop session it runs in.
#ifndef ROVANDEL_H
#define ROVANDEL_H

#include "platform.h"

// Returns 0 when the run may go on (a remote session), 1 when it is the
// console session or the session cannot be identified.
int CheckConsoleSession(void);

// Writes "WTSClientAddress: " and the client address of the given session
// as one line.  Returns 0, also when the query fails.
int ShowClientAddress(HANDLE server, DWORD sessionId);

// The usage text's line that credits the maker, with its blank line after.
extern const char CREDITS_LINE[];

// The one diagnostic both session queries write when the query fails.
inline int ShowQueryFailure(DWORD error)
{
    return WidePrint(WIDE("*** WTSQuerySessionInformation failed, error %u\n"),
                     (unsigned)error);
}

#endif
