// The session API over the host's login records.  The calling process's
// session is the login (USER_PROCESS) record of its controlling terminal;
// failing that, the record of its nearest ancestor process, for logins
// whose programs have no terminal of their own.  A record that names a
// remote host is a remote session with the record's line as its window
// station; any other is the console, whose station has no name.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include "platform.h"

enum { MAX_ANCESTORS = 64 };

// Reads an unsigned decimal number at *p and moves *p past it and one
// following blank.
static unsigned long Number(const char **p)
{
    unsigned long n = 0;
    for (; **p >= '0' && **p <= '9'; ++*p)
        n = n * 10 + (unsigned long)(**p - '0');
    if (**p == ' ')
        ++*p;
    return n;
}

// Reads a process's number, its parent and its controlling terminal (0 for
// none) from a "/proc/.../stat" file: "pid (name) state ppid pgrp session
// tty_nr ...".  Only the start of the file is read: the name is at most 64
// bytes and every field after it up to tty_nr is a short number.
static int ReadStat(const char *path, pid_t *pid, pid_t *parent, dev_t *terminal)
{
    char stat[128];

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (length <= 0)
        return -1;
    stat[length] = 0;

    // The name may hold blanks and parentheses, and the numbers cannot:
    // the fields are counted from the last ")".
    const char *p = stat;
    *pid = (pid_t)Number(&p);
    for (p = stat + length; p > stat && *p != ')'; p--)
        ;
    if (p[0] != ')' || p[1] != ' ' || p[2] == 0 || p[3] != ' ')
        return -1;
    p += 4;
    *parent = (pid_t)Number(&p);
    Number(&p); // process group
    Number(&p); // session
    *terminal = (dev_t)Number(&p);
    return 0;
}

static int ReadProcess(pid_t pid, pid_t *parent)
{
    char path[32] = "/proc/", digits[16];
    int n = 0, i = 6;
    pid_t same;
    dev_t terminal;

    do
        digits[n++] = (char)('0' + pid % 10);
    while ((pid /= 10) > 0);
    while (n > 0)
        path[i++] = digits[--n];
    memcpy(path + i, "/stat", 6);
    return ReadStat(path, &same, parent, &terminal);
}

// Whether the record's line ("pts/3") is the given terminal device.
static int IsTerminal(const struct utmpx *record, dev_t terminal)
{
    char path[sizeof record->ut_line + 8] = "/dev/";
    struct stat st;
    size_t i;

    for (i = 0; i < sizeof record->ut_line && record->ut_line[i]; i++)
        path[5 + i] = record->ut_line[i];
    path[5 + i] = 0;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal;
}

// The calling process and its ancestors, nearest first; their number.
static int Ancestors(pid_t self, pid_t parent, pid_t *lineage)
{
    int depth = 0;

    lineage[depth++] = self;
    while (parent > 0 && depth < MAX_ANCESTORS) {
        lineage[depth++] = parent;
        if (ReadProcess(parent, &parent) != 0)
            break;
    }
    return depth;
}

// Finds the calling process's login in one pass over the records: the
// login of its terminal, or else of its nearest ancestor.  Copies it to
// *login, or returns the error code.
static DWORD FindLogin(struct utmpx *login)
{
    pid_t self = 0, parent = 0, lineage[MAX_ANCESTORS];
    dev_t terminal = 0;
    int depth = -1, best = MAX_ANCESTORS, reads = 0, i;
    struct utmpx *r;

    if (ReadStat("/proc/self/stat", &self, &parent, &terminal) != 0)
        return ERROR_CTX_WINSTATION_NOT_FOUND;

    errno = 0;
    setutxent();
    while ((r = getutxent()) != NULL) {
        reads++;
        if (r->ut_type != USER_PROCESS)
            continue;
        if (terminal != 0 && IsTerminal(r, terminal)) {
            *login = *r;
            best = -1;
            break;
        }
        // The ancestors are needed only once a record is not the
        // terminal's.
        if (depth < 0)
            depth = Ancestors(self, parent, lineage);
        for (i = 0; i < depth && i < best; i++) {
            if (r->ut_pid == lineage[i]) {
                *login = *r;
                best = i;
            }
        }
    }
    int failure = errno;
    endutxent();

    if (best < MAX_ANCESTORS)
        return ERROR_SUCCESS;
    if (reads == 0 && failure != 0 && failure != ENOENT)
        return ERROR_ACCESS_DENIED;
    return ERROR_CTX_WINSTATION_NOT_FOUND;
}

static int HasAddress(const struct utmpx *login)
{
    const int32_t *v6 = login->ut_addr_v6;
    return v6[0] != 0 || v6[1] != 0 || v6[2] != 0 || v6[3] != 0;
}

// A login from another computer names its host.  An empty host is a login
// at the machine itself, and so is an X display (":0"), which is told from
// an IPv6 host ("::1") by having no address.
static int IsRemote(const struct utmpx *login)
{
    return login->ut_host[0] != 0 && (login->ut_host[0] != ':' || HasAddress(login));
}

static BOOL Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

static BOOL StationName(const struct utmpx *login, WCHAR **buffer, DWORD *bytes)
{
    size_t n = 0;
    if (IsRemote(login))
        while (n < sizeof login->ut_line && login->ut_line[n])
            n++;
    WCHAR *name = (WCHAR *)malloc((n + 1) * sizeof *name);
    if (name == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    for (size_t i = 0; i < n; i++)
        name[i] = (unsigned char)login->ut_line[i];
    name[n] = 0;
    *buffer = name;
    if (bytes != NULL)
        *bytes = (DWORD)((n + 1) * sizeof *name);
    return 1;
}

// The address as the record holds it: IPv4 in the first word alone, or
// IPv4-mapped IPv6, or IPv6; all zero when only the host's name is known.
static void FillAddress(const struct utmpx *login, WTS_CLIENT_ADDRESS *client)
{
    const int32_t *v6 = login->ut_addr_v6;
    const BYTE mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    size_t i;

    if (!IsRemote(login)) {
        client->AddressFamily = AF_UNSPEC;
    } else if (v6[0] != 0 && v6[1] == 0 && v6[2] == 0 && v6[3] == 0) {
        client->AddressFamily = AF_INET;
        memcpy(client->Address + 2, &v6[0], 4);
    } else if (memcmp(v6, mapped, sizeof mapped) == 0) {
        client->AddressFamily = AF_INET;
        memcpy(client->Address + 2, &v6[3], 4);
    } else if (HasAddress(login)) {
        client->AddressFamily = AF_INET6;
        memcpy(client->Address + 2, v6, 16);
    } else {
        // Only the host's name: as much of it as the field's ten units
        // hold (the record's host field is longer).
        client->AddressFamily = AF_UNSPEC;
        for (i = 0; i < sizeof client->Address / 2 && login->ut_host[i]; i++)
            client->Address[2 * i] = (BYTE)login->ut_host[i];
    }
}

static BOOL ClientAddress(const struct utmpx *login, WCHAR **buffer, DWORD *bytes)
{
    WTS_CLIENT_ADDRESS *client = (WTS_CLIENT_ADDRESS *)malloc(sizeof *client);
    if (client == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *client = WTS_CLIENT_ADDRESS();
    FillAddress(login, client);
    *buffer = (WCHAR *)client;
    if (bytes != NULL)
        *bytes = sizeof *client;
    return 1;
}

// cppcheck-suppress constParameter ; the platform's own signature
BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                        WTS_INFO_CLASS infoClass, WCHAR **buffer,
                                        DWORD *bytesReturned)
{
    struct utmpx login;

    if (server != WTS_CURRENT_SERVER_HANDLE)
        return Fail(ERROR_NOT_SUPPORTED);
    if (sessionId != WTS_CURRENT_SESSION || buffer == NULL ||
        (infoClass != WTSWinStationName && infoClass != WTSClientAddress))
        return Fail(ERROR_INVALID_PARAMETER);

    DWORD error = FindLogin(&login);
    if (error != ERROR_SUCCESS)
        return Fail(error);
    if (infoClass == WTSWinStationName)
        return StationName(&login, buffer, bytesReturned);
    return ClientAddress(&login, buffer, bytesReturned);
}

void WINAPI WTSFreeMemory(void *memory)
{
    free(memory);
}
