// The platform as the system sees it on Windows: its own headers, the
// session API of WTSAPI32.dll, and the C runtime's (msvcrt.dll) writers.
#ifndef ROVANDEL_PLATFORM_H
#define ROVANDEL_PLATFORM_H

// The build defines __USE_MINGW_ANSI_STDIO=0 so that printf and wprintf are
// the runtime's own: its wprintf reads %s as a wide string and narrows by
// the runtime's locale.  No C++ library header may be included here, since
// those switch to mingw's replacements.
#include <stdio.h>
#include <windows.h>
#include <wtsapi32.h>

// A wide string literal: UTF-16.
#define WIDE(s) L##s

#define WidePrint wprintf
#define BytePrint printf

#endif
