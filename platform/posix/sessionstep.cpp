// The audit-session and ancestor steps.  A process's audit login session
// (/proc/PID/sessionid) is set at each PAM login and inherited by every
// process of it, daemons that detach included: the logins of that session
// still alive name the process's login, the nearest among its ancestors,
// or else all of them naming one client.  Where they name different
// clients the session names none (STEP_AMBIGUOUS), and the ancestor step
// is not asked: the steps of logind answer, or else the failure lines.
// The ancestor step is the record of the nearest ancestor that names a
// login.
#include <stdlib.h>
#include <string.h>

#include "hostfield.h"
#include "steps.h"

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

// Above this many records, the audit session's step lists /proc once and
// asks only the records' processes it lists, rather than every record's.
enum { FEW_RECORDS = 64 };

// Where /proc hides other users' processes, a record's process (a login
// program's, another user's) may be hidden while processes of the login
// are not: each of their controlling terminals' line and its newest
// record whose process lives.
enum { MAX_TERMINALS = 8 };
struct TerminalLogin {
    dev_t device;
    pid_t leader; // the session leader of a process seen on the terminal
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
    struct Candidate *answer; // the nearest ancestor's login, and whether a display's record was read
    struct Login first;
};

// Whether the record's process is one of the session's and the record's.
// With many records only the processes /proc lists are read.
static int InSession(const struct SessionSearch *s, const struct utmpx *r)
{
    pid_t pid = r->ut_pid;
    if (pid <= 0 || (s->listed && !ListHolds(s->processes, s->processCount, pid)))
        return 0;
    return SessionOf(pid) == s->session && RecordLives(r, s->search->leader);
}

// A login of the session (labels aside): the nearest among the ancestors
// is kept, and whether all name one client.
static void ConsiderLogin(struct SessionSearch *s, const struct utmpx *r)
{
    struct Candidate candidate;
    unsigned long display;

    candidate.display = 0;
    int kind = ReadHost(r->ut_host, sizeof r->ut_host, r->ut_addr_v6, &candidate.login.client,
                        &display);
    if (kind == HOST_LABEL)
        return;
    int named = kind == HOST_CLIENT || DisplayLogin(s->search, display, &candidate) == 0;
    if (kind == HOST_CLIENT) {
        RecordStation(&candidate.login, r);
        candidate.display = IsDisplayRecord(r);
    }
    s->answer->display |= candidate.display;
    if (!named)
        return;
    int index = AncestorIndex(r->ut_pid, s->lineage, s->depth);
    if (index < s->nearest) {
        s->nearest = index;
        s->answer->login = candidate.login;
    }
    if (!s->found)
        s->first = candidate.login;
    else if (!SameClient(&s->first.client, &candidate.login.client))
        s->agree = 0;
    s->found = 1;
}

// Keeps the newest record of each terminal's line whose process lives.
static void KeepTerminalLogins(struct SessionSearch *s, const struct utmpx *r)
{
    size_t i;
    for (i = 0; i < s->terminalCount; i++) {
        struct TerminalLogin *t = &s->terminals[i];
        if (HasLine(r, t->line) && (!t->found || NewerRecord(r, &t->record)) &&
            RecordLives(r, t->leader)) {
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
        ConsiderLogin(s, r);
    return 0;
}

// The lines of the session's terminals, where /proc hides processes.
static void FindTerminals(struct SessionSearch *s)
{
    dev_t devices[MAX_TERMINALS];
    pid_t leaders[MAX_TERMINALS];
    size_t i, n;

    if (!ProcessesHidden())
        return;
    n = SessionTerminals(s->session, devices, leaders, MAX_TERMINALS);
    for (i = 0; i < n; i++) {
        struct TerminalLogin *t = &s->terminals[s->terminalCount];
        if (TerminalLine(devices[i], t->line, sizeof t->line) != 0)
            continue;
        t->device = devices[i];
        t->leader = leaders[i];
        t->found = 0;
        s->terminalCount++;
    }
}

// The logins of the calling process's audit session that are still alive
// (labels aside): the records of its processes, and, where /proc hides
// processes, those of the terminals of its processes that can be seen.
int SessionStep(struct Search *search, const struct Lineage *lineage, struct Candidate *found)
{
    struct SessionSearch s;
    pid_t *processes = NULL;
    size_t i;

    memset(found, 0, sizeof *found);
    unsigned long session = SessionOf(lineage->pid[0]);
    if (session == NO_SESSION)
        return STEP_NONE;
    memset(&s, 0, sizeof s);
    s.search = search;
    s.session = session;
    s.lineage = lineage->pid;
    s.depth = lineage->depth;
    s.agree = 1;
    s.nearest = MAX_ANCESTORS;
    s.answer = found;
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
    ScanSearch(search, SessionLogin, &s);
    free(processes);
    for (i = 0; i < s.terminalCount; i++)
        if (s.terminals[i].found && IsTerminal(s.terminals[i].line, s.terminals[i].device))
            ConsiderLogin(&s, &s.terminals[i].record);
    if (s.nearest < MAX_ANCESTORS)
        return STEP_LOGIN;
    if (!s.found)
        return STEP_NONE;
    if (!s.agree)
        return STEP_AMBIGUOUS;
    found->login = s.first;
    return STEP_LOGIN;
}

struct AncestorSearch {
    struct Search *search;
    const pid_t *lineage;
    int depth, nearest;
    struct Candidate *answer;
};

static int AncestorLogin(const struct utmpx *r, void *context)
{
    struct AncestorSearch *s = (struct AncestorSearch *)context;
    struct Candidate candidate;

    int index = AncestorIndex(r->ut_pid, s->lineage, s->depth);
    if (index < s->nearest && RecordLives(r, s->search->leader)) {
        candidate.display = 0;
        int named = RecordLogin(s->search, r, MAX_LABELS, &candidate) == 0;
        s->answer->display |= candidate.display;
        if (named) {
            s->nearest = index;
            s->answer->login = candidate.login;
        }
    }
    // The calling process's own record is the nearest there can be.
    return s->nearest == 0;
}

int AncestorStep(struct Search *search, const struct Lineage *lineage, struct Candidate *found)
{
    memset(found, 0, sizeof *found);
    struct AncestorSearch s = {search, lineage->pid, lineage->depth, MAX_ANCESTORS, found};
    ScanSearch(search, AncestorLogin, &s);
    return s.nearest < MAX_ANCESTORS ? STEP_LOGIN : STEP_NONE;
}
