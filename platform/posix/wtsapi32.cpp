// The session API over the host's login records.  The calling process's
// session is the login (USER_PROCESS) record of its controlling terminal;
// failing that, the record of its nearest ancestor process, for logins
// whose programs have no terminal of their own.  A record that names a
// remote host is a remote session with the record's line as its window
// station; any other is the console, whose station has no name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include "platform.h"

enum { MAX_ANCESTORS = 64 };

// Reads the parent and the controlling terminal (0 for none) of a process.
static int ReadProcess(pid_t pid, pid_t *parent, dev_t *terminal)
{
    char path[64], stat[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0)
        return -1;
    stat[n] = 0;

    // "pid (name) state ppid pgrp session tty_nr ...": the name may hold
    // blanks and parentheses, so the fields are counted from its end.
    char *end = strrchr(stat, ')');
    int ppid, pgrp, session;
    unsigned tty;
    char state;
    if (end == NULL || sscanf(end + 1, " %c %d %d %d %u", &state, &ppid, &pgrp, &session, &tty) != 5)
        return -1;
    *parent = ppid;
    *terminal = (dev_t)tty;
    return 0;
}

static int IsTerminal(const struct utmpx *record, dev_t terminal)
{
    char path[sizeof record->ut_line + 8];
    struct stat st;

    snprintf(path, sizeof path, "/dev/%.*s", (int)sizeof record->ut_line, record->ut_line);
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal;
}

// The login records, read in one pass: their count, or -1 with *error set.
static int ReadLogins(struct utmpx **logins, DWORD *error)
{
    struct utmpx *records = NULL, *r;
    int count = 0, capacity = 0;

    errno = 0;
    setutxent();
    while ((r = getutxent()) != NULL) {
        if (r->ut_type != USER_PROCESS)
            continue;
        if (count == capacity) {
            capacity = capacity ? 2 * capacity : 16;
            struct utmpx *grown = (struct utmpx *)realloc(records, capacity * sizeof *records);
            if (grown == NULL) {
                endutxent();
                free(records);
                *error = ERROR_NOT_ENOUGH_MEMORY;
                return -1;
            }
            records = grown;
        }
        records[count++] = *r;
    }
    int failure = errno;
    endutxent();
    if (count == 0 && failure != 0 && failure != ENOENT) {
        free(records);
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    *logins = records;
    return count;
}

// The index of the calling process's login among the records, or -1.
static int MatchLogin(const struct utmpx *logins, int count)
{
    pid_t pid = getpid(), parent;
    dev_t terminal, ignored;
    int depth, i;

    if (ReadProcess(pid, &parent, &terminal) == 0 && terminal != 0)
        for (i = 0; i < count; i++)
            if (IsTerminal(&logins[i], terminal))
                return i;

    // The nearest process up the line that is a login's own.
    for (depth = 0; pid > 0 && depth < MAX_ANCESTORS; depth++) {
        for (i = 0; i < count; i++)
            if (logins[i].ut_pid == pid)
                return i;
        if (ReadProcess(pid, &parent, &ignored) != 0)
            break;
        pid = parent;
    }
    return -1;
}

// Finds the calling process's login: copies it to *login, or returns the
// error code.
static DWORD FindLogin(struct utmpx *login)
{
    struct utmpx *logins = NULL;
    DWORD error = ERROR_SUCCESS;

    int count = ReadLogins(&logins, &error);
    if (count < 0)
        return error;
    int i = MatchLogin(logins, count);
    if (i >= 0)
        *login = logins[i];
    free(logins);
    return i >= 0 ? ERROR_SUCCESS : ERROR_CTX_WINSTATION_NOT_FOUND;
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
    size_t n = IsRemote(login) ? strnlen(login->ut_line, sizeof login->ut_line) : 0;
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
        // Only the host's name: as much of it as the field's ten units hold.
        client->AddressFamily = AF_UNSPEC;
        for (i = 0; i < sizeof client->Address / 2 && i < sizeof login->ut_host && login->ut_host[i]; i++)
            client->Address[2 * i] = (BYTE)login->ut_host[i];
    }
}

static BOOL ClientAddress(const struct utmpx *login, WCHAR **buffer, DWORD *bytes)
{
    WTS_CLIENT_ADDRESS *client = (WTS_CLIENT_ADDRESS *)calloc(1, sizeof *client);
    if (client == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    FillAddress(login, client);
    *buffer = (WCHAR *)client;
    if (bytes != NULL)
        *bytes = sizeof *client;
    return 1;
}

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
