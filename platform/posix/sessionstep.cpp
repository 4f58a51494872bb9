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

// Above this many records, the audit session's step lists /proc once,
// when its first look does not answer, rather than asking every record's
// process.
enum { FEW_RECORDS = 64 };

// Whether a record's process is an ancestor asks no more of the lineage
// than it takes, and asks a process that is not among it whether it is
// gone.  With many records, reading the rest of the lineage first costs
// less than asking each record's process.
static void WholeWithManyRecords(const struct Search *search, struct Lineage *lineage)
{
    if (RecordCount(&search->file) > FEW_RECORDS)
        WholeLineage(lineage);
}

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
    struct Lineage *lineage;
    int found, agree, nearest;
    struct Candidate *answer; // the nearest ancestor's login, and whether a display's record was read
    struct Login first;
    // The first look reads only the records an ancestor's process or a
    // display may answer, and keeps the others' processes for later.
    int firstLook;
    pid_t *others;
    size_t otherCount, otherCapacity;
    int othersLost; // no memory to keep them
};

// Whether the record's process is one of the session's and the record's.
// With many records only the processes /proc lists are read; an
// ancestor's is tested with what the lineage read of it.
static int InSession(const struct SessionSearch *s, const struct utmpx *r)
{
    pid_t pid = r->ut_pid;
    if (pid <= 0 || (s->listed && !ListHolds(s->processes, s->processCount, pid)))
        return 0;
    if (SessionOf(pid) != s->session)
        return 0;
    int index = LineageIndex(s->lineage, pid);
    return index < MAX_ANCESTORS ? AncestorRecordLives(r, s->lineage, index, s->search->leader)
                                 : RecordLives(r, s->search->leader);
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
    int index = LineageIndex(s->lineage, r->ut_pid);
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

// Whether a record may tell the first look what the whole search would:
// an ancestor's, or one that may name a display (its line, or a host with
// a colon).
static int AskedFirst(const struct SessionSearch *s, const struct utmpx *r)
{
    return IsDisplayRecord(r) || memchr(r->ut_host, ':', sizeof r->ut_host) != NULL ||
           LineageIndex(s->lineage, r->ut_pid) < MAX_ANCESTORS;
}

// Keeps a record's process for the look after the first.
static void KeepOther(struct SessionSearch *s, pid_t pid)
{
    if (pid <= 0 || s->othersLost)
        return;
    if (s->otherCount == s->otherCapacity) {
        size_t capacity = s->otherCapacity == 0 ? 256 : 2 * s->otherCapacity;
        pid_t *more = (pid_t *)realloc(s->others, capacity * sizeof *more);
        if (more == NULL) {
            s->othersLost = 1;
            return;
        }
        s->others = more;
        s->otherCapacity = capacity;
    }
    s->others[s->otherCount++] = pid;
}

static int SessionLogin(const struct utmpx *r, void *context)
{
    struct SessionSearch *s = (struct SessionSearch *)context;

    if (s->terminalCount > 0)
        KeepTerminalLogins(s, r);
    if (s->firstLook && !AskedFirst(s, r)) {
        KeepOther(s, r->ut_pid);
        return 0;
    }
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

// One pass over the records for the session's logins, and then over the
// logins of its terminals' lines.
static void PassOverSession(struct SessionSearch *s)
{
    size_t i;

    s->terminalCount = 0;
    FindTerminals(s);
    ScanSearch(s->search, SessionLogin, s);
    for (i = 0; i < s->terminalCount; i++)
        if (s->terminals[i].found && IsTerminal(s->terminals[i].line, s->terminals[i].device))
            ConsiderLogin(s, &s->terminals[i].record);
}

// Whether a process the first look kept is among those /proc lists.
static int OthersListed(const struct SessionSearch *s, const pid_t *processes, size_t count)
{
    size_t i;
    for (i = 0; i < s->otherCount; i++)
        if (ListHolds(processes, count, s->others[i]))
            return 1;
    return 0;
}

static void ForgetLogins(struct SessionSearch *s)
{
    s->found = 0;
    s->agree = 1;
    s->nearest = MAX_ANCESTORS;
}

// A first look at the records that ancestors' or displays' processes
// hold; where an ancestor's is the session's, that is the login.
// Otherwise, with many records, /proc is listed once (names only): where
// no other record's process is listed, the first look saw every login of
// the session; else the records are passed over again, reading only the
// listed processes of the records.  With few records, or should /proc not
// be listed, the records are passed over again asking each record's
// process.
static void SearchSession(struct SessionSearch *s)
{
    pid_t *processes = NULL;

    s->firstLook = 1;
    PassOverSession(s);
    s->firstLook = 0;
    if (s->nearest == MAX_ANCESTORS && (s->otherCount > 0 || s->othersLost)) {
        long count = RecordCount(&s->search->file) > FEW_RECORDS ? ListProcesses(&processes) : -1;
        if (count < 0 || s->othersLost || OthersListed(s, processes, (size_t)count)) {
            ForgetLogins(s);
            s->listed = count >= 0;
            s->processes = processes;
            s->processCount = count >= 0 ? (size_t)count : 0;
            PassOverSession(s);
        }
    }
    free(processes);
    free(s->others);
}

// The logins of the calling process's audit session that are still alive
// (labels aside): the records of its processes, and, where /proc hides
// processes, those of the terminals of its processes that can be seen.
// One among its ancestors wins, the nearest; otherwise they must all name
// one client.
int SessionStep(struct Search *search, struct Lineage *lineage, struct Candidate *found)
{
    struct SessionSearch s;

    memset(found, 0, sizeof *found);
    unsigned long session = SessionOf(lineage->pid[0]);
    if (session == NO_SESSION)
        return STEP_NONE;
    WholeWithManyRecords(search, lineage);
    memset(&s, 0, sizeof s);
    s.search = search;
    s.session = session;
    s.lineage = lineage;
    s.answer = found;
    ForgetLogins(&s);
    SearchSession(&s);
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
    struct Lineage *lineage;
    int nearest;
    struct Candidate *answer;
};

static int AncestorLogin(const struct utmpx *r, void *context)
{
    struct AncestorSearch *s = (struct AncestorSearch *)context;
    struct Candidate candidate;

    int index = LineageIndex(s->lineage, r->ut_pid);
    if (index < s->nearest && AncestorRecordLives(r, s->lineage, index, s->search->leader)) {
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

int AncestorStep(struct Search *search, struct Lineage *lineage, struct Candidate *found)
{
    memset(found, 0, sizeof *found);
    WholeWithManyRecords(search, lineage);
    struct AncestorSearch s = {search, lineage, MAX_ANCESTORS, found};
    ScanSearch(search, AncestorLogin, &s);
    return s.nearest < MAX_ANCESTORS ? STEP_LOGIN : STEP_NONE;
}
