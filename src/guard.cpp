#include "rovandel.h"

// Whether name is word, whose letters are lower case, with the case of
// the name's letters ignored.
static int SameName(const WCHAR *name, const char *word)
{
    for (; *word != 0; name++, word++) {
        WCHAR c = *name;
        if (c >= 'A' && c <= 'Z')
            c = (WCHAR)(c - 'A' + 'a');
        if (c != (WCHAR)*word)
            return 0;
    }
    return *name == 0;
}

// The console's window station is named "Console" (or has no name at all),
// and services run in session 0, named "Services"; remote sessions are
// named after their listener, such as "RDP-Tcp#0".
static int IsConsoleStation(const WCHAR *name)
{
    return name[0] == 0 || SameName(name, "console") || SameName(name, "services");
}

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

    int console = IsConsoleStation(name);
    WTSFreeMemory(name);
    if (!console)
        return 0;

    WidePrint(WIDE("\n*** This test cannot be run on the Console WinStation.\n"));
    WidePrint(WIDE("*** Log in with a Terminal RDP Client and run the test again.\n"));
    return 1;
}
