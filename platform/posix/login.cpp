// Finds the login the calling process belongs to, from the host's login
// records (utmp) and what /proc tells of the process, in this order:
//   1. the record of its controlling terminal, by its host or a label
//      that holds the client (an address as the first word: mosh; a
//      display of this machine: the display's own record);
//   2. a terminal multiplexer among its ancestors (tmux, screen): the
//      logins of the clients attached to it now, each found by this same
//      search for the client's process (to a bounded depth); where they
//      name different clients, the one whose terminal had the newest
//      input, and where that cannot tell, a client unknown.  With nobody
//      attached the search goes on, and where nothing below names a login
//      the login is remote with its client unknown;
//   3. a label there that names another record: screen's "HOST:S.M" (the
//      host of the terminal the screen client is attached to) or
//      ":pts/N:S.M" (that terminal, while the screen process holds it:
//      else the record is stale);
//   4. its audit login session (/proc/PID/sessionid, set at each PAM
//      login and inherited by every process of it, daemons that detach
//      included): the logins of that session still alive (where /proc
//      hides other users' processes, also the live records of the
//      terminals of its processes that can be seen); one among the
//      process's ancestors, or else all of them naming one client;
//   5. the record of its nearest ancestor;
//   6. a graphical logind session's desktop: the client connected to it
//      now (desktops.cpp: xrdp, VNC, and an x2go session whatever its
//      logind session; gnome.cpp: GNOME's remote desktop),
//      before any display's record (steps 1 to 5) or logind's remote host
//      answers, which a re-attached desktop never updates.  It runs only
//      when the steps before found no login, or found it through a
//      display's record, and never for a multiplexer's window, whose
//      clients answer;
//   7. systemd-logind; a session that has ended (closing: its leader
//      gone, its processes left) names no client: a remote one is a
//      client unknown, a local one the console.
// At steps 6 and 7 a process of the user's service manager
// (user@UID.service, where a desktop's programs run) belongs to the
// user's display session, when that is the user's one graphical session.
// Where the records cannot be read, the steps without them answer (the
// multiplexers', the desktops', logind's).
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

#include "desktops.h"
#include "gnome.h"
#include "login.h"
#include "logind.h"
#include "multiplexers.h"
#include "process.h"
#include "records.h"

enum { MAX_LINKS = 4 };

// How deep a multiplexer inside a multiplexer is followed.
enum { MAX_NESTING = 3 };

// Above this many records, the audit session's step lists /proc once and
// asks only the records' processes it lists, rather than every record's.
enum { FEW_RECORDS = 64 };

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

// A lookup: the open records, whether a pass failed, whether the process
// asked about was found through a display's record, and logind's library
// once a step has asked it.
struct Search {
    struct RecordFile file;
    int failed;
    int display;
    struct Logind sd;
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

// Whether the record is a display's own (line ":N", or "xrdp:N" as xrdp
// writes it), whose host is the desktop's first client.
static int IsDisplayRecord(const struct utmpx *record)
{
    static const char xrdp[] = "xrdp:";
    size_t n = 0;

    if (record->ut_line[0] == ':')
        return 1;
    while (n < sizeof xrdp - 1 && record->ut_line[n] == xrdp[n])
        n++;
    return n == sizeof xrdp - 1;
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

    search->display = 1;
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
        if (kind == HOST_CLIENT) {
            search->display |= IsDisplayRecord(record);
            return 0;
        }
        if (kind == HOST_DISPLAY)
            return ResolveDisplay(search, display, login);
        if (links <= 0 || ScreenTerminal(record, line) != 0 || HasLine(record, line) ||
            !HoldsTerminal(record->ut_pid, line))
            return -1;
        if (FindLine(search, line, &attached) != 0)
            return -1;
        record = &attached;
    }
}

// The controlling terminal's record.  Returns 0, or -1 when it has none.
static int TerminalRecord(struct Search *search, dev_t terminal, struct utmpx *record)
{
    char line[LINE_SIZE + 1];

    if (terminal == 0 || RecordCount(&search->file) == 0 ||
        TerminalLine(terminal, line, sizeof line) != 0 || FindLine(search, line, record) != 0 ||
        !IsTerminal(line, terminal))
        return -1;
    return 0;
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
    if (kind == HOST_CLIENT) {
        SetStation(&candidate, r);
        s->search->display |= IsDisplayRecord(r);
    }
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

// A remote session's host is read by ReadRemoteHost; anything but a
// client it names leaves the client unknown.
static void SetLogindClient(struct Login *login, int remote, const char *host)
{
    memset(&login->client, 0, sizeof login->client);
    if (!remote)
        login->client.kind = CLIENT_CONSOLE;
    else if (ReadRemoteHost(host, &login->client) != 0)
        login->client.kind = CLIENT_UNKNOWN;
}

// The user whose service manager a unit is ("user@1000.service").
// Returns 0, or -1 for any other unit.
static int ManagerUser(const char *unit, uid_t *user)
{
    static const char prefix[] = "user@";
    const char *p = unit + sizeof prefix - 1;

    if (strncmp(unit, prefix, sizeof prefix - 1) != 0 || *p < '0' || *p > '9')
        return -1;
    unsigned long uid = ReadNumber(&p);
    if (!SameText(p, ".service") || uid >= (uid_t)-1)
        return -1;
    *user = (uid_t)uid;
    return 0;
}

// A process's logind session (pid 0: the calling process's): its own, or
// else, for a process of a user's service manager (outside every
// session: a desktop's shell, its terminals and their shells run there),
// the user's display session when that is graphical and the user's only
// graphical session (of two, nothing says whose the process is).
static int CallerSession(struct Logind *sd, pid_t pid, struct LogindSession *session)
{
    char unit[64];
    uid_t user;

    if (LogindSessionOf(sd, pid, session) == 0)
        return 0;
    if (LogindUnitOf(sd, pid, unit, sizeof unit) != 0 || ManagerUser(unit, &user) != 0 ||
        LogindDisplayOf(sd, user, session) != 0)
        return -1;
    if (!session->graphical || session->closing || session->uid != user)
        return -1;
    return LogindGraphicalCount(sd, user) == 1 ? 0 : -1;
}

// A remote desktop that GNOME's remote desktop serves for the session's
// user: its client is the peer of the RDP connection held now, and with
// none held (disconnected), or several peers, the client is unknown,
// whatever logind was told when the session began.  Returns 0, or -1
// where the user runs no such server.
static int FindGnomeClient(uid_t user, struct Login *login)
{
    struct LoginClient client;

    int status = GnomeRdpClient(user, &client);
    if (status == GNOME_NONE)
        return -1;
    memset(&login->client, 0, sizeof login->client);
    if (status == GNOME_CLIENT)
        login->client = client;
    else
        login->client.kind = CLIENT_UNKNOWN;
    return 0;
}

// The login a process's logind session stands for.  A
// graphical session without a seat is a desktop no one sees on this
// machine's screen (every local graphical login has a seat): a remote
// desktop's or a VNC server's, remote whatever logind calls it.  A text
// session without one is as logind says.  A session that has ended
// (closing: its leader has gone, processes such as a multiplexer's live
// on) keeps the host of a client that has left: remote, it is a client
// unknown; local, the console still.
static int FindByLogind(const struct LogindSession *session, struct Login *login)
{
    int remote = session->remote > 0 || (session->graphical && !session->seated);
    SetLogindStation(login, session);
    SetLogindClient(login, remote, session->closing ? "" : session->host);
    return LOGIN_FOUND;
}

// The client connected now to the desktop of a process: its x2go
// session's, whatever logind's session of it (x2go's is the text one of
// the ssh login that started it, closing once that login has ended), or
// a graphical logind session's, where the session is a desktop
// desktops.cpp or gnome.cpp knows.
static int FindByDesktop(const struct LogindSession *session, pid_t pid, struct Login *login)
{
    if (FindX2goClient(pid, session->uid, &login->client) == DESKTOP_FOUND) {
        SetLogindStation(login, session);
        return LOGIN_FOUND;
    }
    if (!session->graphical)
        return LOGIN_NOT_FOUND;
    // GNOME's remote desktop serves remote desktops only: a shared local
    // desktop stays the console.
    int remote = session->remote > 0 || !session->seated;
    if (FindDesktopClient(session, login) != DESKTOP_FOUND &&
        (!remote || FindGnomeClient(session->uid, login) != 0))
        return LOGIN_NOT_FOUND;
    SetLogindStation(login, session);
    return LOGIN_FOUND;
}

// A remote login whose client is not known, on the station named.
static void SetUnknown(struct Login *login, const char *station)
{
    memset(login, 0, sizeof *login);
    login->client.kind = CLIENT_UNKNOWN;
    CopyText(login->station, sizeof login->station, station);
}

// A window's station: its terminal's line, or else the multiplexer's name.
static void SetWindowStation(char station[LINE_SIZE + 1], dev_t terminal, const char *name)
{
    if (terminal == 0 || TerminalLine(terminal, station, LINE_SIZE + 1) != 0)
        CopyText(station, LINE_SIZE + 1, name);
}

// A client's login is found by the same search as the calling process's;
// the recursion ends with nesting, a multiplexer being followed only while
// it is above zero.
static int FindForProcess(struct Search *search, pid_t pid, int nesting, struct Login *login);

// Of the attached clients' logins, the one the window belongs to: the
// only client they name; else the client whose terminal had the newest
// input (as idle times are measured).  Where that cannot tell them apart
// (the same second, a terminal unreadable), a client unknown.
static void ChooseClient(const struct AttachedClient *clients, const struct Login *logins,
                         long count, const char *station, struct Login *login)
{
    long i, newest = 0;
    int tied = 0;

    for (i = 1; i < count && SameClient(&logins[0].client, &logins[i].client); i++)
        ;
    if (i == count) {
        *login = logins[0];
        return;
    }
    for (i = 1; i < count; i++) {
        if (clients[i].input > clients[newest].input) {
            newest = i;
            tied = 0;
        } else if (clients[i].input == clients[newest].input &&
                   !SameClient(&logins[i].client, &logins[newest].client)) {
            tied = 1;
        }
    }
    for (i = 0; i < count; i++)
        if (clients[i].input < 0 && !SameClient(&logins[i].client, &logins[newest].client))
            tied = 1;
    if (tied)
        SetUnknown(login, station);
    else
        *login = logins[newest];
}

// The login of an attached client: its process's, by this same search,
// or else its terminal's record.  A client whose login is not found is
// one unknown.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting (see FindForProcess)
static void ClientLogin(struct Search *search, const struct AttachedClient *client, int nesting,
                        const char *station, struct Login *login)
{
    struct utmpx record;
    int status = LOGIN_NOT_FOUND;

    memset(login, 0, sizeof *login);
    if (client->pid > 0)
        status = FindForProcess(search, client->pid, nesting, login);
    else if (TerminalRecord(search, client->terminal, &record) == 0 &&
             Resolve(search, &record, MAX_LINKS, login) == 0)
        status = LOGIN_FOUND;
    if (status != LOGIN_FOUND)
        SetUnknown(login, station);
}

// The processes likely to be a multiplexer's clients: on each terminal
// it holds, the foreground group of the terminal's login (the process
// of its record), which is where a client attached runs.  Their number
// (0 for none known), in *likely (to be freed).
static long LikelyClients(struct Search *search, const struct Multiplexer *mux, pid_t **likely)
{
    struct utmpx record;
    dev_t *terminals = NULL;
    long i, n = 0;

    *likely = NULL;
    long count = HeldTerminals(mux, &terminals);
    if (count > 0)
        *likely = (pid_t *)malloc((size_t)count * sizeof **likely);
    for (i = 0; *likely != NULL && i < count; i++)
        if (TerminalRecord(search, terminals[i], &record) == 0 &&
            TerminalGroup(record.ut_pid, terminals[i], &(*likely)[n]) == 0)
            n++;
    free(terminals);
    return n;
}

// A process in a multiplexer's window belongs to the logins of the
// clients attached to it now (see ChooseClient); one whose clients
// cannot be read, to a client unknown.  With nobody attached, returns
// LOGIN_NOT_FOUND and sets *unattended to the multiplexer's name.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static int FindByMultiplexer(struct Search *search, const struct Lineage *lineage, int nesting,
                             dev_t terminal, struct Login *login, const char **unattended)
{
    struct Multiplexer mux;
    struct AttachedClient *clients = NULL;
    char station[LINE_SIZE + 1];
    long i;

    if (nesting <= 0 || NearestMultiplexer(lineage, &mux) != 0)
        return LOGIN_NOT_FOUND;
    SetWindowStation(station, terminal, mux.name);
    pid_t *likely = NULL;
    long likelyCount = LikelyClients(search, &mux, &likely);
    long count = AttachedClients(&mux, likely, (size_t)likelyCount, &clients);
    free(likely);
    if (count <= 0) {
        if (count == 0)
            *unattended = mux.name;
        else
            SetUnknown(login, station);
        return count == 0 ? LOGIN_NOT_FOUND : LOGIN_FOUND;
    }
    struct Login *logins = (struct Login *)malloc((size_t)count * sizeof *logins);
    if (logins == NULL) {
        free(clients);
        return LOGIN_NO_MEMORY;
    }
    for (i = 0; i < count; i++)
        ClientLogin(search, &clients[i], nesting - 1, station, &logins[i]);
    ChooseClient(clients, logins, count, station, login);
    free(logins);
    free(clients);
    return LOGIN_FOUND;
}

// The records' steps after the multiplexer's: the audit session's
// logins, then the nearest ancestor's.
static int FindByKin(struct Search *search, const struct Lineage *lineage, struct Login *login)
{
    unsigned long session = SessionOf(lineage->pid[0]);
    if (session != NO_SESSION) {
        int status = FindBySession(search, session, lineage->pid, lineage->depth, login);
        if (status != LOGIN_NOT_FOUND)
            return status < 0 ? LOGIN_NOT_FOUND : status;
    }
    return FindByAncestor(search, lineage->pid, lineage->depth, login);
}

// The login of a process (0: the calling one), in the order at the top.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static int FindForProcess(struct Search *search, pid_t pid, int nesting, struct Login *login)
{
    struct utmpx record;
    struct Lineage lineage;
    char other[48], line[LINE_SIZE + 1];
    const char *path = "/proc/self/stat";
    pid_t parent = 0;
    dev_t terminal = 0;
    const char *unattended = NULL;
    int status = LOGIN_NOT_FOUND, windowed = 0;

    if (pid != 0) {
        ProcPath(other, pid, "stat");
        path = other;
    }
    // (The flag is this process's alone: a client's search keeps its own.)
    int outer = search->display;
    search->display = 0;
    if (ReadStat(path, &parent, &terminal) == 0) {
        int recorded = TerminalRecord(search, terminal, &record) == 0;
        if (recorded && Resolve(search, &record, 0, login) == 0)
            status = LOGIN_FOUND;
        if (status == LOGIN_NOT_FOUND) {
            Ancestors(pid == 0 ? getpid() : pid, parent, &lineage);
            status = FindByMultiplexer(search, &lineage, nesting, terminal, login, &unattended);
            windowed = status != LOGIN_NOT_FOUND;
        }
        if (status == LOGIN_NOT_FOUND && recorded && ScreenTerminal(&record, line) == 0 &&
            Resolve(search, &record, MAX_LINKS, login) == 0)
            status = LOGIN_FOUND;
        if (status == LOGIN_NOT_FOUND && RecordCount(&search->file) > 0)
            status = FindByKin(search, &lineage, login);
    }
    // The desktop's step and logind's ask the one session logind names.
    struct LogindSession session;
    if (!windowed && (status == LOGIN_NOT_FOUND || search->display) &&
        CallerSession(&search->sd, pid, &session) == 0) {
        if (FindByDesktop(&session, pid, login) == LOGIN_FOUND)
            status = LOGIN_FOUND;
        else if (status == LOGIN_NOT_FOUND)
            status = FindByLogind(&session, login);
    }
    search->display = outer;
    if (status == LOGIN_NOT_FOUND && unattended != NULL) {
        SetWindowStation(line, terminal, unattended);
        SetUnknown(login, line);
        status = LOGIN_FOUND;
    }
    return status;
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
    memset(&search, 0, sizeof search);
    int readable = OpenRecords(records, &search.file, &stamp) == RECORDS_OK;
    status = FindForProcess(&search, 0, MAX_NESTING, login);
    CloseRecords(&search.file);
    // Records that cannot be read answer nothing: the search is made again
    // without them, for what the other steps (logind among them) say.
    if (search.failed) {
        readable = 0;
        search.failed = 0;
        search.file.size = 0;
        memset(login, 0, sizeof *login);
        status = FindForProcess(&search, 0, MAX_NESTING, login);
    }
    CloseLogind(&search.sd);
    if (!readable && status == LOGIN_NOT_FOUND)
        status = LOGIN_UNREADABLE;
    Remember(records, &stamp, status, login);
    return status;
}
