// A scripted session API that replaces the platform's in tests.  The test
// sets the scenario in the environment:
//
//   WTS_TEST_STATION  "name:TEXT"  the window-station name (bytes widened)
//                     "fail:CODE"  the query fails with that last error
//   WTS_TEST_ADDRESS  "FAMILY:HEX" a WTS_CLIENT_ADDRESS with that family and
//                                  the address bytes in hex (rest zero)
//                     "fail:CODE"  the query fails with that last error
//
// A class whose variable is unset is not expected to be queried.  Misuse is
// reported on standard error, one "wts-double: " line each: an unexpected
// server, session or class, a buffer released twice or never handed out,
// and, when the process ends, any buffer that was never released.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"

enum { MAX_BUFFERS = 16 };

static struct {
    void *memory;
    int infoClass;
    int released;
} handedOut[MAX_BUFFERS];
static int handedCount;

static void Misuse(const char *what, long value)
{
    fprintf(stderr, "wts-double: %s %ld\n", what, value);
}

// Classes are named, since their numbers differ between platforms.
static void MisuseOfClass(const char *what, int infoClass)
{
    if (infoClass == WTSWinStationName)
        fprintf(stderr, "wts-double: %s WTSWinStationName\n", what);
    else if (infoClass == WTSClientAddress)
        fprintf(stderr, "wts-double: %s WTSClientAddress\n", what);
    else
        Misuse(what, infoClass);
}

static void CheckReleased(void)
{
    for (int i = 0; i < handedCount; i++)
        if (!handedOut[i].released)
            MisuseOfClass("buffer never released, class", handedOut[i].infoClass);
}

static int Fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

static void *HandOut(size_t size, int infoClass)
{
    void *memory = calloc(1, size);
    if (memory == NULL || handedCount == MAX_BUFFERS) {
        MisuseOfClass("out of buffers, class", infoClass);
        free(memory);
        return NULL;
    }
    if (handedCount == 0)
        atexit(CheckReleased);
    handedOut[handedCount].memory = memory;
    handedOut[handedCount].infoClass = infoClass;
    handedOut[handedCount].released = 0;
    handedCount++;
    return memory;
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static BOOL StationName(const char *text, WCHAR **buffer, DWORD *bytes)
{
    size_t n = strlen(text);
    WCHAR *name = (WCHAR *)HandOut((n + 1) * sizeof(WCHAR), WTSWinStationName);
    if (name == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    for (size_t i = 0; i < n; i++)
        name[i] = (unsigned char)text[i];
    *buffer = name;
    if (bytes != NULL)
        *bytes = (DWORD)((n + 1) * sizeof(WCHAR));
    return 1;
}

static BOOL ClientAddress(const char *script, WCHAR **buffer, DWORD *bytes)
{
    char *end;
    unsigned long family = strtoul(script, &end, 10);
    if (*end != ':') {
        Misuse("bad address scenario", 0);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    WTS_CLIENT_ADDRESS *record =
        (WTS_CLIENT_ADDRESS *)HandOut(sizeof *record, WTSClientAddress);
    if (record == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    record->AddressFamily = (DWORD)family;
    const char *hex = end + 1;
    for (size_t i = 0; i < sizeof record->Address && hex[0] && hex[1]; i++, hex += 2)
        record->Address[i] = (BYTE)(HexDigit(hex[0]) << 4 | HexDigit(hex[1]));
    *buffer = (WCHAR *)record;
    if (bytes != NULL)
        *bytes = sizeof *record;
    return 1;
}

extern "C" BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                                   WTS_INFO_CLASS infoClass,
                                                   WCHAR **buffer, DWORD *bytes)
{
    const char *name = infoClass == WTSWinStationName ? "WTS_TEST_STATION"
                       : infoClass == WTSClientAddress ? "WTS_TEST_ADDRESS"
                                                       : NULL;
    const char *script = name ? getenv(name) : NULL;

    if (server != WTS_CURRENT_SERVER_HANDLE)
        Misuse("unexpected server handle", server == NULL ? 0 : 1);
    if (sessionId != WTS_CURRENT_SESSION)
        Misuse("unexpected session", (long)sessionId);
    if (buffer == NULL) {
        MisuseOfClass("null buffer pointer, class", infoClass);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (script == NULL) {
        MisuseOfClass("unexpected class", infoClass);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (strncmp(script, "fail:", 5) == 0)
        return Fail((DWORD)strtoul(script + 5, NULL, 10));
    if (infoClass == WTSWinStationName) {
        if (strncmp(script, "name:", 5) != 0) {
            Misuse("bad station scenario", 0);
            return Fail(ERROR_INVALID_PARAMETER);
        }
        return StationName(script + 5, buffer, bytes);
    }
    return ClientAddress(script, buffer, bytes);
}

extern "C" void WINAPI WTSFreeMemory(void *memory)
{
    for (int i = 0; i < handedCount; i++) {
        if (handedOut[i].memory != memory)
            continue;
        if (handedOut[i].released) {
            MisuseOfClass("buffer released twice, class", handedOut[i].infoClass);
            return;
        }
        // Kept allocated, so that no later buffer can share its address.
        handedOut[i].released = 1;
        return;
    }
    Misuse("buffer released that was never handed out", memory == NULL ? 0 : 1);
}
