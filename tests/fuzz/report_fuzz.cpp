// Fuzzes the client-address report over arbitrary address records.  The
// first 24 bytes of an input are the WTS_CLIENT_ADDRESS the query hands
// back, placed at the very end of a readable page, so that reading past
// it faults.  An input with four more bytes makes the query fail instead,
// with those bytes as the error code.  The output is checked against the
// rules of each family.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "capture.h"
#include "rovandel.h"

static BYTE *lastPage;
static long pageSize;
static WTS_CLIENT_ADDRESS *record;
static int queries, released, failQuery;
static DWORD failCode;

extern "C" BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD session,
                                                   WTS_INFO_CLASS infoClass, WCHAR **buffer,
                                                   DWORD *bytes)
{
    if (server != WTS_CURRENT_SERVER_HANDLE || session != WTS_CURRENT_SESSION ||
        infoClass != WTSClientAddress || buffer == NULL)
        abort();
    queries++;
    if (failQuery) {
        SetLastError(failCode);
        return 0;
    }
    *buffer = (WCHAR *)record;
    if (bytes)
        *bytes = sizeof *record;
    return 1;
}

extern "C" void WINAPI WTSFreeMemory(void *memory)
{
    if (memory != record || failQuery)
        abort();
    released++;
}

static std::string Expected(const BYTE *r)
{
    DWORD family;
    const BYTE *a = r + 4;
    char part[8];
    std::string s = "WTSClientAddress: ";

    memcpy(&family, r, 4);
    if (family == 0) {
        for (int i = 0; i < 10; i++) {
            unsigned unit = a[2 * i] | a[2 * i + 1] << 8;
            if (unit == 0 || unit > 255)
                break;
            if (unit == '\n')
                s += '\r';
            s += (char)unit;
        }
    } else if (family == 2) {
        for (int i = 2; i < 6; i++) {
            snprintf(part, sizeof part, i == 2 ? "%u" : ".%u", a[i]);
            s += part;
        }
    } else if (family == 6) {
        for (int i = 0; i < 10; i++) {
            snprintf(part, sizeof part, "%02x", a[i]);
            s += part;
            if (i == 3)
                s += ':';
        }
    }
    return s + "\r\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    pageSize = sysconf(_SC_PAGESIZE);
    BYTE *region = (BYTE *)mmap(NULL, 2 * pageSize, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED || mprotect(region + pageSize, pageSize, PROT_NONE) != 0)
        abort();
    lastPage = region;
    record = (WTS_CLIENT_ADDRESS *)(region + pageSize - sizeof(WTS_CLIENT_ADDRESS));
    CaptureStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BYTE bytes[sizeof(WTS_CLIENT_ADDRESS)] = {0};
    memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    memcpy(record, bytes, sizeof bytes);
    failQuery = size >= sizeof bytes + 4;
    if (failQuery)
        memcpy(&failCode, data + sizeof bytes, 4);
    queries = released = 0;

    RestartCapture();
    int result = ShowClientAddress(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION);
    std::string out = CapturedStdout();

    std::string expected;
    if (failQuery) {
        char line[80];
        snprintf(line, sizeof line, "*** WTSQuerySessionInformation failed, error %u\r\n",
                 (unsigned)failCode);
        expected = line;
    } else {
        expected = Expected(bytes);
    }
    if (result != 0 || queries != 1 || released != (failQuery ? 0 : 1) || out != expected) {
        fprintf(stderr, "report: result %d, %d queries, %d released\n  got      [%s]\n  expected [%s]\n",
                result, queries, released, out.c_str(), expected.c_str());
        abort();
    }
    return 0;
}
