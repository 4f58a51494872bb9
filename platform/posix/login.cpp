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
// A record whose process is gone (a ghost: a login that ended without
// its record being closed) names no login; of several records of one
// line, the newest whose process lives is the line's.
//
// The records are read in passes over the file (records.cpp), one for
// each step that needs them, and none is kept but the few a step answers
// with.  The answer is kept for the calling process while the records
// file stays as it was, so that the session API's queries of one run
// read the records once.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utmpx.h>

#include "login.h"
#include "records.h"

enum { MAX_ANCESTORS = 64, MAX_LINKS = 4 };

// No audit login session.
static const unsigned long NO_SESSION = 4294967295UL;

// Above this many records, the audit session's processes are found in one
// pass over /proc, rather than by asking each record's process.
enum { FEW_RECORDS = 64 };

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

// A lookup: the open records, and whether a pass failed.
struct Search {
    struct RecordFile file;
    int failed;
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

// Whether the process lives: it may be signalled, or exists but is
// another user's.
static int IsAlive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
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

// A pass over the records; a failed read fails the whole lookup.
static int Scan(struct Search *search, RecordVisitor visit, void *context)
{
    int status = ScanRecords(&search->file, visit, context);
    if (status == SCAN_FAILED)
        search->failed = 1;
    return status;
}

// Whether the record's line is text.  (By hand: each function the
// library calls first costs a look-up by the loader, at every start.)
static int HasLine(const struct utmpx *record, const char *text)
{
    size_t n;
    for (n = 0; n < sizeof record->ut_line && text[n] != 0; n++)
        if (record->ut_line[n] != text[n])
            return 0;
    return text[n] == 0 && (n == sizeof record->ut_line || record->ut_line[n] == 0);
}

// Whether two texts are the same (by hand, as above).
static int SameText(const char *a, const char *b)
{
    while (*a != 0 && *a == *b)
        a++, b++;
    return *a == *b;
}

static int Newer(const struct utmpx *a, const struct utmpx *b)
{
    return a->ut_tv.tv_sec != b->ut_tv.tv_sec ? a->ut_tv.tv_sec > b->ut_tv.tv_sec
                                              : a->ut_tv.tv_usec > b->ut_tv.tv_usec;
}

struct LineSearch {
    const char *line;
    int found;
    struct utmpx *record;
};

// Keeps the newest record of the line whose process lives; only a record
// newer than the one kept is checked for its process.
static int NewestOnLine(const struct utmpx *record, void *context)
{
    struct LineSearch *s = (struct LineSearch *)context;
    if (HasLine(record, s->line) && (!s->found || Newer(record, s->record)) &&
        IsAlive(record->ut_pid)) {
        *s->record = *record;
        s->found = 1;
    }
    return 0;
}

// The line's record: the newest whose process lives.  Returns 0, or -1
// when the line has none.
static int FindLine(struct Search *search, const char *line, struct utmpx *record)
{
    struct LineSearch s = {line, 0, record};
    Scan(search, NewestOnLine, &s);
    return s.found ? 0 : -1;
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
static int ScreenTerminal(const struct utmpx *record, char line[LINE_SIZE + 1])
{
    const char *host = record->ut_host;
    size_t n = 0;

    if (host[0] != ':')
        return -1;
    while (n + 1 < sizeof record->ut_host && host[n + 1] != 0 && host[n + 1] != ':' &&
           host[n + 1] != ' ' && n < LINE_SIZE)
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
static int ResolveDisplay(struct Search *search, unsigned long display, struct Login *login)
{
    struct utmpx own;
    char line[24];
    unsigned long displayToo;
    int i;

    for (i = 0; i < 2; i++) {
        size_t n = CopyText(line, sizeof line, i == 0 ? ":" : "xrdp:");
        CopyNumber(line + n, sizeof line - n, display);
        if (FindLine(search, line, &own) != 0)
            continue;
        int kind = ReadHost(own.ut_host, sizeof own.ut_host, own.ut_addr_v6, &login->client,
                            &displayToo);
        if (kind == HOST_LABEL)
            return -1;
        if (kind == HOST_DISPLAY) {
            memset(&login->client, 0, sizeof login->client);
            login->client.kind = CLIENT_CONSOLE;
        }
        SetStation(login, &own);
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
static int Resolve(struct Search *search, const struct utmpx *record, int links,
                   struct Login *login)
{
    struct utmpx attached;
    char line[LINE_SIZE + 1];
    unsigned long display;

    for (;; links--) {
        int kind = OwnLogin(record, login, &display);
        if (kind == HOST_CLIENT)
            return 0;
        if (kind == HOST_DISPLAY)
            return ResolveDisplay(search, display, login);
        if (links <= 0 || ScreenTerminal(record, line) != 0 || HasLine(record, line))
            return -1;
        if (FindLine(search, line, &attached) != 0)
            return -1;
        record = &attached;
    }
}

// The line of the controlling terminal: "pts/N" for a pseudo-terminal
// (majors 136 to 143), any other by the name the kernel gives it.
static int TerminalLine(dev_t terminal, char line[LINE_SIZE + 1])
{
    unsigned int major = major(terminal), minor = minor(terminal);
    char path[64], uevent[512];

    if (major >= 136 && major <= 143) {
        size_t n = CopyText(line, LINE_SIZE + 1, "pts/");
        CopyNumber(line + n, LINE_SIZE + 1 - n, (major - 136) * 256UL + minor);
        return 0;
    }
    size_t n = CopyText(path, sizeof path, "/sys/dev/char/");
    n += CopyNumber(path + n, sizeof path - n, major);
    n += CopyText(path + n, sizeof path - n, ":");
    n += CopyNumber(path + n, sizeof path - n, minor);
    CopyText(path + n, sizeof path - n, "/uevent");
    if (ReadSmallFile(path, uevent, sizeof uevent) <= 0)
        return -1;
    const char *name = strncmp(uevent, "DEVNAME=", 8) == 0 ? uevent : strstr(uevent, "\nDEVNAME=");
    if (name == NULL)
        return -1;
    name = strchr(name, '=') + 1;
    for (n = 0; name[n] != 0 && name[n] != '\n' && n < LINE_SIZE; n++)
        line[n] = name[n];
    line[n] = 0;
    return n > 0 && name[n] == '\n' ? 0 : -1;
}

// Whether the record's line is the terminal device.
static int IsTerminal(const char *line, dev_t terminal)
{
    char path[LINE_SIZE + 8];
    struct stat st;

    size_t n = CopyText(path, sizeof path, "/dev/");
    CopyText(path + n, sizeof path - n, line);
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal;
}

// The login of the controlling terminal's record.
static int FindByTerminal(struct Search *search, dev_t terminal, struct Login *login)
{
    char line[LINE_SIZE + 1];
    struct utmpx record;

    if (terminal == 0 || TerminalLine(terminal, line) != 0 ||
        FindLine(search, line, &record) != 0 || !IsTerminal(line, terminal))
        return LOGIN_NOT_FOUND;
    return Resolve(search, &record, MAX_LINKS, login) == 0 ? LOGIN_FOUND : LOGIN_NOT_FOUND;
}

static int SameClient(const struct LoginClient *a, const struct LoginClient *b)
{
    return a->kind == b->kind && memcmp(a->address, b->address, sizeof a->address) == 0 &&
           strcmp(a->name, b->name) == 0;
}

static int ComparePids(const void *a, const void *b)
{
    pid_t x = *(const pid_t *)a, y = *(const pid_t *)b;
    return (x > y) - (x < y);
}

// The processes of the audit session, in one pass over /proc, in order.
// Returns their number, or -1 when /proc cannot be listed or there is no
// memory for the list.
static long SessionMembers(unsigned long session, pid_t **members)
{
    size_t count = 0, capacity = 0;
    struct dirent *entry;
    pid_t *all = NULL;

    DIR *proc = opendir("/proc");
    if (proc == NULL)
        return -1;
    while ((entry = readdir(proc)) != NULL) {
        const char *p = entry->d_name;
        if (*p < '1' || *p > '9')
            continue;
        pid_t pid = (pid_t)Number(&p);
        if (*p != 0 || SessionOf(pid) != session)
            continue;
        if (count == capacity) {
            capacity = capacity == 0 ? 64 : 2 * capacity;
            pid_t *more = (pid_t *)realloc(all, capacity * sizeof *all);
            if (more == NULL) {
                free(all);
                closedir(proc);
                return -1;
            }
            all = more;
        }
        all[count++] = pid;
    }
    closedir(proc);
    if (count > 0)
        qsort(all, count, sizeof *all, ComparePids);
    *members = all;
    return (long)count;
}

struct SessionSearch {
    struct Search *search;
    unsigned long session;
    int listed; // whether members lists the session's processes: else ask each
    const pid_t *members;
    size_t memberCount;
    const pid_t *lineage;
    int depth;
    int found, agree, nearest;
    struct Login *login, first;
};

static int InSession(const struct SessionSearch *s, pid_t pid)
{
    if (!s->listed)
        return SessionOf(pid) == s->session;
    return bsearch(&pid, s->members, s->memberCount, sizeof pid, ComparePids) != NULL;
}

static int SessionLogin(const struct utmpx *r, void *context)
{
    struct SessionSearch *s = (struct SessionSearch *)context;
    struct Login candidate;
    unsigned long display;

    // The session's membership first: with many records a look-up in
    // the list, far cheaper than reading the host of each.
    if (r->ut_pid <= 0 || !InSession(s, r->ut_pid))
        return 0;
    int kind = ReadHost(r->ut_host, sizeof r->ut_host, r->ut_addr_v6, &candidate.client,
                        &display);
    if (kind == HOST_LABEL)
        return 0;
    if (kind == HOST_DISPLAY && ResolveDisplay(s->search, display, &candidate) != 0)
        return 0;
    if (kind == HOST_CLIENT)
        SetStation(&candidate, r);
    int kin = Kinship(r->ut_pid, s->lineage, s->depth);
    if (kin < s->nearest) {
        s->nearest = kin;
        *s->login = candidate;
    }
    if (!s->found)
        s->first = candidate;
    else if (!SameClient(&s->first.client, &candidate.client))
        s->agree = 0;
    s->found = 1;
    return 0;
}

// The logins of the calling process's audit session that are still alive
// (labels aside).  One among its ancestors wins, the nearest; otherwise
// they must all name one client.  Returns LOGIN_FOUND, LOGIN_NOT_FOUND
// when the session has no such login, or -1 when its logins disagree.
static int FindBySession(struct Search *search, unsigned long session, const pid_t *lineage,
                         int depth, struct Login *login)
{
    struct SessionSearch s;
    pid_t *members = NULL;

    memset(&s, 0, sizeof s);
    s.search = search;
    s.session = session;
    s.lineage = lineage;
    s.depth = depth;
    s.agree = 1;
    s.nearest = MAX_ANCESTORS;
    s.login = login;
    // (Should /proc not be listed, each record's process is asked.)
    long count = RecordCount(&search->file) > FEW_RECORDS ? SessionMembers(session, &members) : -1;
    if (count >= 0) {
        s.listed = 1;
        s.members = members;
        s.memberCount = (size_t)count;
    }
    Scan(search, SessionLogin, &s);
    free(members);
    if (s.nearest < MAX_ANCESTORS)
        return LOGIN_FOUND;
    if (!s.found)
        return LOGIN_NOT_FOUND;
    if (!s.agree)
        return -1;
    *login = s.first;
    return LOGIN_FOUND;
}

struct AncestorSearch {
    struct Search *search;
    const pid_t *lineage;
    int depth, nearest;
    struct Login *login;
};

static int AncestorLogin(const struct utmpx *r, void *context)
{
    struct AncestorSearch *s = (struct AncestorSearch *)context;
    struct Login candidate;

    int kin = Kinship(r->ut_pid, s->lineage, s->depth);
    if (kin < s->nearest && Resolve(s->search, r, MAX_LINKS, &candidate) == 0) {
        s->nearest = kin;
        *s->login = candidate;
    }
    // The calling process's own record is the nearest there can be.
    return s->nearest == 0;
}

// The record of the nearest ancestor that names a login.
static int FindByAncestor(struct Search *search, const pid_t *lineage, int depth,
                          struct Login *login)
{
    struct AncestorSearch s = {search, lineage, depth, MAX_ANCESTORS, login};
    Scan(search, AncestorLogin, &s);
    return s.nearest < MAX_ANCESTORS ? LOGIN_FOUND : LOGIN_NOT_FOUND;
}

static int FindInRecords(struct Search *search, struct Login *login)
{
    pid_t lineage[MAX_ANCESTORS];
    pid_t parent = 0;
    dev_t terminal = 0;

    if (ReadStat("/proc/self/stat", &parent, &terminal) != 0)
        return LOGIN_NOT_FOUND;
    if (RecordCount(&search->file) == 0)
        return LOGIN_NOT_FOUND;
    int status = FindByTerminal(search, terminal, login);
    if (status != LOGIN_NOT_FOUND)
        return status;

    int depth = Ancestors(parent, lineage);
    unsigned long session = SessionOf(lineage[0]);
    if (session != NO_SESSION) {
        status = FindBySession(search, session, lineage, depth, login);
        if (status != LOGIN_NOT_FOUND)
            return status < 0 ? LOGIN_NOT_FOUND : status;
    }
    return FindByAncestor(search, lineage, depth, login);
}

// The last lookup's answer, for the process that made it, and the state
// of the records it read.
static struct {
    int valid;
    pid_t process;
    char path[128];
    struct RecordStamp stamp;
    int status;
    struct Login login;
} last;

static int Remembered(const char *path, struct Login *login)
{
    struct RecordStamp now;

    if (!last.valid || last.process != getpid() || !SameText(last.path, path))
        return -1;
    StampRecords(path, &now);
    if (!SameStamp(&now, &last.stamp))
        return -1;
    *login = last.login;
    return last.status;
}

static void Remember(const char *path, const struct RecordStamp *stamp, int status,
                     const struct Login *login)
{
    last.valid = 0;
    if ((status != LOGIN_FOUND && status != LOGIN_NOT_FOUND) ||
        path[CopyText(last.path, sizeof last.path, path)] != 0)
        return;
    last.valid = 1;
    last.process = getpid();
    last.stamp = *stamp;
    last.status = status;
    last.login = *login;
}

int FindLogin(const char *records, struct Login *login)
{
    struct RecordStamp stamp;
    struct Search search;

    if (records == NULL)
        records = _PATH_UTMPX;
    int status = Remembered(records, login);
    if (status >= 0)
        return status;
    memset(login, 0, sizeof *login);
    search.failed = 0;
    if (OpenRecords(records, &search.file, &stamp) != RECORDS_OK)
        return LOGIN_UNREADABLE;
    status = FindInRecords(&search, login);
    CloseRecords(&search.file);
    if (search.failed)
        return LOGIN_UNREADABLE;
    if (status == LOGIN_NOT_FOUND)
        status = FindLogindSession(login);
    Remember(records, &stamp, status, login);
    return status;
}
