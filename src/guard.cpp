#include "rovandel.h"

int CheckConsoleSession(void)
{
    WCHAR *name = NULL;
    DWORD bytes = 0;

    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                     WTSWinStationName, &name, &bytes)) {
        ShowQueryFailure(GetLastError());
        WidePrint(WIDE("*** Cannot determine if running on Console; not running test.\n"));
        return 1;
    }

    // The console session is the one whose window station has no name.
    int console = name[0] == 0;
    WTSFreeMemory(name);
    if (!console)
        return 0;

    WidePrint(WIDE("\n*** This test cannot be run on the Console WinStation.\n"));
    WidePrint(WIDE("*** Log in with a Terminal RDP Client and run the test again.\n"));
    return 1;
}
