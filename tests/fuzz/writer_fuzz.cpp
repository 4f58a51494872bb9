// Fuzzes the wide writer over arbitrary UTF-16 texts written through "%s".
// The input's byte pairs are the units (little-endian); the text, with its
// terminating zero, ends at the very end of a readable page, so that
// reading past the terminator faults.  The output and the result are
// checked against the narrowing and text-mode rules.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "capture.h"
#include "platform.h"

static BYTE *region;
static long pageSize;
enum { MAX_UNITS = 1024 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    pageSize = sysconf(_SC_PAGESIZE);
    region = (BYTE *)mmap(NULL, 2 * pageSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED || mprotect(region + pageSize, pageSize, PROT_NONE) != 0)
        abort();
    CaptureStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t units = size / 2 < MAX_UNITS ? size / 2 : MAX_UNITS;
    WCHAR *text = (WCHAR *)(region + pageSize) - (units + 1);
    for (size_t i = 0; i < units; i++)
        text[i] = (WCHAR)(data[2 * i] | data[2 * i + 1] << 8);
    text[units] = 0;

    std::string expected;
    int count = 0;
    for (const WCHAR *p = text; *p; p++) {
        if (*p > 0xFF) {
            count = -1;
            break;
        }
        if (*p == '\n')
            expected += '\r';
        expected += (char)*p;
        count++;
    }

    RestartCapture();
    int result = WidePrint(WIDE("%s"), text);
    std::string out = CapturedStdout();
    if (result != count || out != expected) {
        fprintf(stderr, "writer: result %d, expected %d; %zu bytes out, %zu expected\n",
                result, count, out.size(), expected.size());
        abort();
    }
    return 0;
}
