// Finds the login the calling process belongs to, from the host's login
// records (utmp) and what /proc tells of the process, in this order:
//   1. the record of its controlling terminal;
//   2. a label there that names the login: screen's "HOST:S.M" (the host
//      of the terminal the screen client is attached to) or ":pts/N:S.M"
//      (that terminal), an address as the first word (mosh), a display of
//      this machine (the display's own record);
//   3. its audit login session (/proc/PID/sessionid, set at each PAM
//      login and inherited by every process of it, daemons that detach
//      included): the logins of that session still alive (where /proc
//      hides other users' processes, also the live records of the
//      terminals of its processes that can be seen); one among the
//      process's ancestors, or else all of them naming one client;
//   4. the record of its nearest ancestor;
//   5. systemd-logind, also where the records cannot be read.
// Only USER_PROCESS records count, and a label alone never names a client.
// A record whose process is gone (a ghost: a login that ended without
// its record being closed) names no login, nor does one whose pid now
// names a process that started after the record was written
// (RecordProcessLives); of several records of one line, the newest whose
// process lives is the line's.
//
// The records are read in passes over the file (records.cpp), one for
// each step that needs them, and none is kept but the few a step answers
// with.  The answer is kept for the calling process while the records
// file stays as it was, so that the session API's queries of one run
// read the records once.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <utmpx.h>

#include "login.h"
#include "logind.h"
#include "process.h"
#include "records.h"

enum { MAX_LINKS = 4 };

// Above this many records, the audit session's step lists /proc once and
// asks only the records' processes it lists, rather than every record's.
enum { FEW_RECORDS = 64 };

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

// A lookup: the open records, and whether a pass failed.
struct Search {
    struct RecordFile file;
    int failed;
};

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
        RecordProcessLives(record->ut_pid, record->ut_tv.tv_sec, record->ut_tv.tv_usec)) {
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

// The login of the controlling terminal's record.
static int FindByTerminal(struct Search *search, dev_t terminal, struct Login *login)
{
    char line[LINE_SIZE + 1];
    struct utmpx record;

    if (terminal == 0 || TerminalLine(terminal, line, sizeof line) != 0 ||
        FindLine(search, line, &record) != 0 || !IsTerminal(line, terminal))
        return LOGIN_NOT_FOUND;
    return Resolve(search, &record, MAX_LINKS, login) == 0 ? LOGIN_FOUND : LOGIN_NOT_FOUND;
}

static int SameClient(const struct LoginClient *a, const struct LoginClient *b)
{
    return a->kind == b->kind && memcmp(a->address, b->address, sizeof a->address) == 0 &&
           strcmp(a->name, b->name) == 0;
}

// Where /proc hides other users' processes, a record's process (a login
// program's, another user's) may be hidden while processes of the login
// are not: each of their controlling terminals' line and its newest
// record whose process lives.
enum { MAX_TERMINALS = 8 };
struct TerminalLogin {
    dev_t device;
    char line[LINE_SIZE + 1];
    int found;
    struct utmpx record;
};

struct SessionSearch {
    struct Search *search;
    unsigned long session;
    int listed; // whether processes lists the processes of /proc: else ask each
    const pid_t *processes;
    size_t processCount;
    struct TerminalLogin terminals[MAX_TERMINALS];
    size_t terminalCount;
    const pid_t *lineage;
    int depth;
    int found, agree, nearest;
    struct Login *login, first;
};

// Whether the record's process is one of the session's and the record's.
// With many records only the processes /proc lists are read.
static int InSession(const struct SessionSearch *s, const struct utmpx *r)
{
    pid_t pid = r->ut_pid;
    if (pid <= 0 || (s->listed && !ListHolds(s->processes, s->processCount, pid)))
        return 0;
    return SessionOf(pid) == s->session &&
           RecordProcessLives(pid, r->ut_tv.tv_sec, r->ut_tv.tv_usec);
}

// A login of the session (labels aside): the nearest among the ancestors
// is kept, and whether all name one client.
static void CountLogin(struct SessionSearch *s, const struct utmpx *r)
{
    struct Login candidate;
    unsigned long display;

    int kind = ReadHost(r->ut_host, sizeof r->ut_host, r->ut_addr_v6, &candidate.client,
                        &display);
    if (kind == HOST_LABEL)
        return;
    if (kind == HOST_DISPLAY && ResolveDisplay(s->search, display, &candidate) != 0)
        return;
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
}

// Keeps the newest record of each terminal's line whose process lives.
static void KeepTerminalLogins(struct SessionSearch *s, const struct utmpx *r)
{
    size_t i;
    for (i = 0; i < s->terminalCount; i++) {
        struct TerminalLogin *t = &s->terminals[i];
        if (HasLine(r, t->line) && (!t->found || Newer(r, &t->record)) &&
            RecordProcessLives(r->ut_pid, r->ut_tv.tv_sec, r->ut_tv.tv_usec)) {
            t->record = *r;
            t->found = 1;
        }
    }
}

static int SessionLogin(const struct utmpx *r, void *context)
{
    struct SessionSearch *s = (struct SessionSearch *)context;

    if (s->terminalCount > 0)
        KeepTerminalLogins(s, r);
    // The session's membership first: with many records a look-up in
    // the list, far cheaper than reading the host of each.
    if (InSession(s, r))
        CountLogin(s, r);
    return 0;
}

// The lines of the session's terminals, where /proc hides processes.
static void FindTerminals(struct SessionSearch *s)
{
    dev_t devices[MAX_TERMINALS];
    size_t i, n;

    if (!ProcessesHidden())
        return;
    n = SessionTerminals(s->session, devices, MAX_TERMINALS);
    for (i = 0; i < n; i++) {
        struct TerminalLogin *t = &s->terminals[s->terminalCount];
        if (TerminalLine(devices[i], t->line, sizeof t->line) != 0)
            continue;
        t->device = devices[i];
        t->found = 0;
        s->terminalCount++;
    }
}

// The logins of the calling process's audit session that are still alive
// (labels aside): the records of its processes, and, where /proc hides
// processes, those of the terminals of its processes that can be seen.
// One among its ancestors wins, the nearest; otherwise they must all name
// one client.  Returns LOGIN_FOUND, LOGIN_NOT_FOUND when the session has
// no such login, or -1 when its logins disagree.
static int FindBySession(struct Search *search, unsigned long session, const pid_t *lineage,
                         int depth, struct Login *login)
{
    struct SessionSearch s;
    pid_t *processes = NULL;
    size_t i;

    memset(&s, 0, sizeof s);
    s.search = search;
    s.session = session;
    s.lineage = lineage;
    s.depth = depth;
    s.agree = 1;
    s.nearest = MAX_ANCESTORS;
    s.login = login;
    // With many records, /proc is listed once (names only), and only the
    // records' processes it lists are read.  (Should /proc not be
    // listed, each record's process is asked.)
    long count = RecordCount(&search->file) > FEW_RECORDS ? ListProcesses(&processes) : -1;
    if (count >= 0) {
        s.listed = 1;
        s.processes = processes;
        s.processCount = (size_t)count;
    }
    FindTerminals(&s);
    Scan(search, SessionLogin, &s);
    free(processes);
    for (i = 0; i < s.terminalCount; i++)
        if (s.terminals[i].found && IsTerminal(s.terminals[i].line, s.terminals[i].device))
            CountLogin(&s, &s.terminals[i].record);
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
    if (kin < s->nearest &&
        RecordProcessLives(r->ut_pid, r->ut_tv.tv_sec, r->ut_tv.tv_usec) &&
        Resolve(s->search, r, MAX_LINKS, &candidate) == 0) {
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

// The session's terminal ("pts/5"), or else "session-" and its name.
static void SetLogindStation(struct Login *login, const struct LogindSession *session)
{
    if (session->tty[0] != 0) {
        CopyText(login->station, sizeof login->station, session->tty);
        return;
    }
    size_t n = CopyText(login->station, sizeof login->station, "session-");
    CopyText(login->station + n, sizeof login->station - n, session->id);
}

// A remote session's host is read as a record's host field is; anything
// but an address or a name leaves the client unknown.
static void SetLogindClient(struct Login *login, int remote, const char *host)
{
    static const int32_t none[4] = {0, 0, 0, 0};
    unsigned long display;

    memset(&login->client, 0, sizeof login->client);
    if (!remote) {
        login->client.kind = CLIENT_CONSOLE;
        return;
    }
    // An empty host would read as the console; it is a client unknown.
    if (host[0] == 0 ||
        ReadHost(host, strlen(host), none, &login->client, &display) != HOST_CLIENT) {
        memset(&login->client, 0, sizeof login->client);
        login->client.kind = CLIENT_UNKNOWN;
    }
}

// The calling process's logind session.  A graphical session without a
// seat is a desktop no one sees on this machine's screen (every local
// graphical login has a seat): a remote desktop's or a VNC server's,
// remote whatever logind calls it.  A text session without one is as
// logind says.
static int FindByLogind(struct Logind *sd, struct Login *login)
{
    struct LogindSession session;

    if (LogindSessionOf(sd, 0, &session) != 0)
        return LOGIN_NOT_FOUND;
    int remote = session.remote > 0 || (session.graphical && !session.seated);
    SetLogindStation(login, &session);
    SetLogindClient(login, remote, session.host);
    return LOGIN_FOUND;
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
    int readable = OpenRecords(records, &search.file, &stamp) == RECORDS_OK;
    status = readable ? FindInRecords(&search, login) : LOGIN_NOT_FOUND;
    CloseRecords(&search.file);
    // Records that cannot be read answer nothing; logind may still.
    if (search.failed) {
        readable = 0;
        memset(login, 0, sizeof *login);
        status = LOGIN_NOT_FOUND;
    }
    if (status == LOGIN_NOT_FOUND) {
        struct Logind sd;
        memset(&sd, 0, sizeof sd);
        status = FindByLogind(&sd, login);
        CloseLogind(&sd);
    }
    if (!readable && status == LOGIN_NOT_FOUND)
        status = LOGIN_UNREADABLE;
    Remember(records, &stamp, status, login);
    return status;
}
