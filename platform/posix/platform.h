// The platform as the system sees it on a POSIX host: the session API, the
// thread's last error and the C runtime's two text writers, with the
// platform's own names.  The session API and the last error live in shared
// libraries (libwtsapi32.so, libkernel32.so) bound when the program loads.
#ifndef ROVANDEL_PLATFORM_H
#define ROVANDEL_PLATFORM_H

#include <stdint.h>
#include <stdio.h>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint32_t DWORD;
typedef void *HANDLE;
typedef char16_t WCHAR; // one UTF-16 code unit
typedef int WTS_INFO_CLASS;

#define WINAPI

// A wide string literal: UTF-16.
#define WIDE(s) u##s

#define WTS_CURRENT_SERVER_HANDLE ((HANDLE)0)
#define WTS_CURRENT_SESSION ((DWORD)0xFFFFFFFF)

enum {
    WTSWinStationName = 4,
    WTSClientAddress = 14,
};

enum {
    AF_UNSPEC = 0,
    AF_INET = 2,
    AF_IPX = 6,
    AF_INET6 = 23,
};

struct WTS_CLIENT_ADDRESS {
    DWORD AddressFamily;
    BYTE Address[20];
};

enum {
    ERROR_SUCCESS = 0,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_WRITE_FAULT = 29,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_CALL_NOT_IMPLEMENTED = 120,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
    ERROR_NOT_FOUND = 1168,
    ERROR_CTX_WINSTATION_NOT_FOUND = 7022,
};

extern "C" {
// libwtsapi32.so.  Non-zero on success; the buffer then belongs to the
// caller, who releases it with WTSFreeMemory.
BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                        WTS_INFO_CLASS infoClass, WCHAR **buffer,
                                        DWORD *bytesReturned);
void WINAPI WTSFreeMemory(void *memory);

// libkernel32.so: the calling thread's last error code.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);
}

// The C runtime's formatted writers to standard output, which is in text
// mode.  WidePrint takes a UTF-16 format and narrows what it writes;
// BytePrint takes a byte format.  Both know %u, %x and %s with an optional
// zero flag and width, and %%.  They return the number of characters
// handed to standard output, a line feed counted once, or -1.
int WidePrint(const WCHAR *format, ...);
int BytePrint(const char *format, ...);

#endif
