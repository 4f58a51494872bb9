// Finds the login the calling process belongs to, from the host's login
// records (utmp) and what /proc tells of the process, in this order:
//   1. the record of its controlling terminal;
//   2. a label there that names the login: screen's "HOST:S.M" (the host
//      of the terminal the screen client is attached to) or ":pts/N:S.M"
//      (that terminal), an address as the first word (mosh), a display of
//      this machine (the display's own record);
//   3. its audit login session (/proc/PID/sessionid, set at each PAM
//      login and inherited by every process of it, daemons that detach
//      included): the logins of that session still alive; one among the
//      process's ancestors, or else all of them naming one client;
//   4. the record of its nearest ancestor;
//   5. systemd-logind.
// Only USER_PROCESS records count, and a label alone never names a client.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include "login.h"

enum { MAX_ANCESTORS = 64, MAX_LINKS = 4 };

// No audit login session.
static const unsigned long NO_SESSION = 4294967295UL;

enum { FEW_RECORDS = 16 };

// The USER_PROCESS records: in few, or in memory of their own when more.
struct Records {
    struct utmpx *all;
    size_t count, capacity;
    struct utmpx few[FEW_RECORDS];
};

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

// "/proc/PID/NAME".
static void ProcPath(char path[48], pid_t pid, const char *name)
{
    size_t n = CopyText(path, 48, "/proc/");
    n += CopyNumber(path + n, 48 - n, (unsigned long)pid);
    n += CopyText(path + n, 48 - n, "/");
    CopyText(path + n, 48 - n, name);
}

// Reads at most size - 1 bytes of a file, zero-ended; their number or -1.
static ssize_t ReadSmallFile(const char *path, char *buffer, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, buffer, size - 1);
    close(fd);
    if (length < 0)
        return -1;
    buffer[length] = 0;
    return length;
}

// Reads a process's parent and its controlling terminal (0 for none) from
// a "/proc/.../stat" file: "pid (name) state ppid pgrp session tty_nr ...".
// Only the start of the file is read: the name is at most 64 bytes and
// every field after it up to tty_nr is a short number.
static int ReadStat(const char *path, pid_t *parent, dev_t *terminal)
{
    char stat[128];

    ssize_t length = ReadSmallFile(path, stat, sizeof stat);
    if (length <= 0)
        return -1;
    // The name may hold blanks and parentheses, and the numbers cannot:
    // the fields are counted from the last ")".
    const char *p;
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

// A process's audit login session; NO_SESSION when it has none, or when
// the process is gone.
static unsigned long SessionOf(pid_t pid)
{
    char path[48], text[24];

    ProcPath(path, pid, "sessionid");
    if (ReadSmallFile(path, text, sizeof text) <= 0)
        return NO_SESSION;
    const char *p = text;
    return Number(&p);
}

// The calling process and its ancestors, nearest first; their number.
static int Ancestors(pid_t parent, pid_t *lineage)
{
    char path[48];
    dev_t terminal;
    int depth = 0;

    lineage[depth++] = getpid();
    while (parent > 0 && depth < MAX_ANCESTORS) {
        lineage[depth++] = parent;
        ProcPath(path, parent, "stat");
        if (ReadStat(path, &parent, &terminal) != 0)
            break;
    }
    return depth;
}

// How near an ancestor the process is (0: the calling process itself), or
// MAX_ANCESTORS when it is none.
static int Kinship(pid_t pid, const pid_t *lineage, int depth)
{
    int i;
    for (i = 0; i < depth; i++)
        if (lineage[i] == pid)
            return i;
    return MAX_ANCESTORS;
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

// Whether the record's line is text.
static int HasLine(const struct utmpx *record, const char *text)
{
    size_t n = strlen(text);
    return n <= sizeof record->ut_line && strncmp(record->ut_line, text, n) == 0 &&
           (n == sizeof record->ut_line || record->ut_line[n] == 0);
}

static const struct utmpx *FindLine(const struct Records *records, const char *line)
{
    size_t i;
    for (i = 0; i < records->count; i++)
        if (HasLine(&records->all[i], line))
            return &records->all[i];
    return NULL;
}

static void SetStation(struct Login *login, const struct utmpx *record)
{
    size_t n = 0;
    static_assert(STATION_SIZE > sizeof record->ut_line, "a station holds a line");
    while (n < sizeof record->ut_line && record->ut_line[n]) {
        login->station[n] = record->ut_line[n];
        n++;
    }
    login->station[n] = 0;
}

// The terminal screen names in its label ":pts/1:S.0": that of the screen
// client attached to the session.
static int ScreenTerminal(const struct utmpx *record, char line[sizeof record->ut_line + 1])
{
    const char *host = record->ut_host;
    size_t n = 0;

    if (host[0] != ':')
        return -1;
    while (n + 1 < sizeof record->ut_host && host[n + 1] != 0 && host[n + 1] != ':' &&
           host[n + 1] != ' ' && n < sizeof record->ut_line)
        n++;
    if (n == 0 || n + 3 >= sizeof record->ut_host || host[n + 1] != ':' ||
        host[n + 2] != 'S' || host[n + 3] != '.')
        return -1;
    line[n] = 0;
    while (n-- > 0)
        line[n] = host[n + 1];
    return 0;
}

// Display N's own record (line ":N", or "xrdp:N" as xrdp writes it) is its
// login: a remote host there is the client, and an empty host or the
// display itself is the console.
static int ResolveDisplay(const struct Records *records, unsigned long display,
                          struct Login *login)
{
    char line[24];
    unsigned long displayToo;
    int i;

    for (i = 0; i < 2; i++) {
        size_t n = CopyText(line, sizeof line, i == 0 ? ":" : "xrdp:");
        CopyNumber(line + n, sizeof line - n, display);
        const struct utmpx *own = FindLine(records, line);
        if (own == NULL)
            continue;
        int kind = ReadHost(own->ut_host, sizeof own->ut_host, own->ut_addr_v6, &login->client,
                            &displayToo);
        if (kind == HOST_LABEL)
            return -1;
        if (kind == HOST_DISPLAY) {
            memset(&login->client, 0, sizeof login->client);
            login->client.kind = CLIENT_CONSOLE;
        }
        SetStation(login, own);
        return 0;
    }
    return -1;
}

// Whether the record names its login's client by itself: by its host, or
// by a label that holds the client.  Returns HOST_CLIENT (and the login),
// HOST_DISPLAY (and the display's number) or HOST_LABEL.
static int OwnLogin(const struct utmpx *record, struct Login *login, unsigned long *display)
{
    int kind = ReadHost(record->ut_host, sizeof record->ut_host, record->ut_addr_v6,
                        &login->client, display);
    if (kind == HOST_LABEL &&
        ReadLabelClient(record->ut_host, sizeof record->ut_host, &login->client) == 0)
        kind = HOST_CLIENT;
    if (kind == HOST_CLIENT)
        SetStation(login, record);
    return kind;
}

// The login a record stands for: its own host, or the login its label
// names, following at most `links` labels.  Returns 0, or -1 when the
// record names none.
static int Resolve(const struct Records *records, const struct utmpx *record, int links,
                   struct Login *login)
{
    char line[sizeof record->ut_line + 1];
    unsigned long display;

    for (;; links--) {
        int kind = OwnLogin(record, login, &display);
        if (kind == HOST_CLIENT)
            return 0;
        if (kind == HOST_DISPLAY)
            return ResolveDisplay(records, display, login);
        if (links <= 0 || ScreenTerminal(record, line) != 0)
            return -1;
        const struct utmpx *attached = FindLine(records, line);
        if (attached == NULL || attached == record)
            return -1;
        record = attached;
    }
}

static int SameClient(const struct LoginClient *a, const struct LoginClient *b)
{
    return a->kind == b->kind && memcmp(a->address, b->address, sizeof a->address) == 0 &&
           strcmp(a->name, b->name) == 0;
}

// The logins of the calling process's audit session that are still alive
// (labels aside).  One among its ancestors wins, the nearest; otherwise
// they must all name one client.  Returns LOGIN_FOUND, LOGIN_NOT_FOUND
// when the session has no such login, or -1 when its logins disagree.
static int FindBySession(const struct Records *records, unsigned long session,
                         const pid_t *lineage, int depth, struct Login *login)
{
    struct Login candidate, first;
    int found = 0, agree = 1, nearest = MAX_ANCESTORS;
    unsigned long display;
    size_t i;

    for (i = 0; i < records->count; i++) {
        const struct utmpx *r = &records->all[i];
        int kind = ReadHost(r->ut_host, sizeof r->ut_host, r->ut_addr_v6, &candidate.client,
                            &display);
        if (kind == HOST_LABEL || r->ut_pid <= 0 || SessionOf(r->ut_pid) != session)
            continue;
        if (kind == HOST_DISPLAY && ResolveDisplay(records, display, &candidate) != 0)
            continue;
        if (kind == HOST_CLIENT)
            SetStation(&candidate, r);
        int kin = Kinship(r->ut_pid, lineage, depth);
        if (kin < nearest) {
            nearest = kin;
            *login = candidate;
        }
        if (!found)
            first = candidate;
        else if (!SameClient(&first.client, &candidate.client))
            agree = 0;
        found = 1;
    }
    if (nearest < MAX_ANCESTORS)
        return LOGIN_FOUND;
    if (!found)
        return LOGIN_NOT_FOUND;
    if (!agree)
        return -1;
    *login = first;
    return LOGIN_FOUND;
}

// The record of the nearest ancestor that names a login.
static int FindByAncestor(const struct Records *records, const pid_t *lineage, int depth,
                          struct Login *login)
{
    int nearest = MAX_ANCESTORS;
    struct Login candidate;
    size_t i;

    for (i = 0; i < records->count; i++) {
        const struct utmpx *r = &records->all[i];
        int kin = Kinship(r->ut_pid, lineage, depth);
        if (kin < nearest && Resolve(records, r, MAX_LINKS, &candidate) == 0) {
            nearest = kin;
            *login = candidate;
        }
    }
    return nearest < MAX_ANCESTORS ? LOGIN_FOUND : LOGIN_NOT_FOUND;
}

// Makes room for more records: memory of their own, once the few the
// caller holds are taken.  (malloc and free, which the session API calls
// anyway, rather than realloc: each function the library calls first
// costs a look-up by the loader.)
static int Grow(struct Records *records)
{
    size_t more = 2 * records->capacity;
    struct utmpx *all = (struct utmpx *)malloc(more * sizeof *all);
    if (all == NULL)
        return -1;
    // memmove rather than memcpy, whose newer symbol version would be one
    // more for the loader to check at every start.
    memmove(all, records->all, records->count * sizeof *all);
    if (records->all != records->few)
        free(records->all);
    records->all = all;
    records->capacity = more;
    return 0;
}

// Whether the login records cannot be read (a missing file is only empty).
static int Unreadable(void)
{
    errno = 0;
    setutxent();
    int unreadable = getutxent() == NULL && errno != 0 && errno != ENOENT;
    endutxent();
    return unreadable;
}

// Reads the login records in one pass, keeping USER_PROCESS ones.  The
// terminal's record, when it is a login by its own host, is the answer,
// and the reading ends there; otherwise *terminalRecord tells which it is.
static int ReadRecords(struct Records *records, dev_t terminal, long *terminalRecord,
                       struct Login *login)
{
    int reads = 0, status = LOGIN_NOT_FOUND;
    struct utmpx *r;

    *terminalRecord = -1;
    setutxent();
    while ((r = getutxent()) != NULL) {
        reads++;
        if (r->ut_type != USER_PROCESS)
            continue;
        if (*terminalRecord < 0 && terminal != 0 && IsTerminal(r, terminal)) {
            unsigned long display;
            if (OwnLogin(r, login, &display) == HOST_CLIENT) {
                status = LOGIN_FOUND;
                break;
            }
            *terminalRecord = (long)records->count;
        }
        if (records->count == records->capacity && Grow(records) != 0) {
            status = LOGIN_NO_MEMORY;
            break;
        }
        records->all[records->count++] = *r;
    }
    endutxent();
    if (status == LOGIN_NOT_FOUND && reads == 0 && Unreadable())
        status = LOGIN_UNREADABLE;
    return status;
}

static int FindInRecords(const struct Records *records, long terminalRecord, pid_t parent,
                         struct Login *login)
{
    pid_t lineage[MAX_ANCESTORS];

    if (terminalRecord >= 0 &&
        Resolve(records, &records->all[terminalRecord], MAX_LINKS, login) == 0)
        return LOGIN_FOUND;
    if (records->count == 0)
        return LOGIN_NOT_FOUND;

    int depth = Ancestors(parent, lineage);
    unsigned long session = SessionOf(lineage[0]);
    if (session != NO_SESSION) {
        int status = FindBySession(records, session, lineage, depth, login);
        if (status != LOGIN_NOT_FOUND)
            return status < 0 ? LOGIN_NOT_FOUND : status;
    }
    return FindByAncestor(records, lineage, depth, login);
}

int FindLogin(struct Login *login)
{
    struct Records records;
    pid_t parent = 0;
    dev_t terminal = 0;
    long terminalRecord;

    if (ReadStat("/proc/self/stat", &parent, &terminal) != 0)
        return LOGIN_NOT_FOUND;
    records.all = records.few;
    records.count = 0;
    records.capacity = FEW_RECORDS;
    int status = ReadRecords(&records, terminal, &terminalRecord, login);
    if (status == LOGIN_NOT_FOUND)
        status = FindInRecords(&records, terminalRecord, parent, login);
    if (records.all != records.few)
        free(records.all);
    if (status == LOGIN_NOT_FOUND)
        status = FindLogindSession(login);
    return status;
}
