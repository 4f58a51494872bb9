// Misuses the session API in one of the ways the scripted double must
// report, chosen by the first argument, so that its reports can be tested.
#include <string.h>

#include "platform.h"

static WCHAR *Query(HANDLE server, DWORD session, WTS_INFO_CLASS infoClass)
{
    WCHAR *buffer = NULL;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(server, session, infoClass, &buffer, &bytes))
        return NULL;
    return buffer;
}

int main(int argc, char **argv)
{
    const char *how = argc > 1 ? argv[1] : "";
    WCHAR *name;

    if (strcmp(how, "twice") == 0) {
        name = Query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSWinStationName);
        WTSFreeMemory(name);
        WTSFreeMemory(name);
    } else if (strcmp(how, "never-released") == 0) {
        Query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSWinStationName);
    } else if (strcmp(how, "after-failure") == 0) {
        // The address query is scripted to fail: the pointer was never set.
        name = Query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSClientAddress);
        WTSFreeMemory(name);
    } else if (strcmp(how, "server") == 0) {
        WTSFreeMemory(Query((HANDLE)&how, WTS_CURRENT_SESSION, WTSWinStationName));
    } else if (strcmp(how, "session") == 0) {
        WTSFreeMemory(Query(WTS_CURRENT_SERVER_HANDLE, 7, WTSWinStationName));
    } else if (strcmp(how, "class") == 0) {
        Query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, (WTS_INFO_CLASS)3);
    } else if (strcmp(how, "proper") == 0) {
        WTSFreeMemory(Query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSWinStationName));
        WTSFreeMemory(Query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSClientAddress));
    } else {
        return 64;
    }
    return 0;
}
