// Finds the login the calling process belongs to, asking the steps
// (steps.h) in this order, each only while those before it named none:
//   1. the record of its controlling terminal (recordstep.cpp);
//   2. a terminal multiplexer among its ancestors: the clients attached
//      to it now (windowstep.cpp);
//   3. a screen window's record there: the record its label names, or
//      its copy of the host of the terminal attached when it was
//      written (recordstep.cpp);
//   4. its audit login session's logins (sessionstep.cpp); where they
//      disagree, step 5 is not asked;
//   5. the record of its nearest ancestor (sessionstep.cpp);
//   6. the process's x2go session, or a graphical logind session's
//      desktop: the client connected to it now (desktopstep.cpp), asked
//      too over a login that steps 1 to 5 found through a display's
//      record, and never for a multiplexer's window, whose clients
//      answer;
//   7. systemd-logind (desktopstep.cpp).
// A multiplexer nobody is attached to answers last: a client unknown.
// Where the records cannot be read, the search is made again without
// them, for what the steps without them say (the multiplexers', the
// desktops', logind's).  Short of descriptors (fewer than a search
// holds at once) or of memory, the search fails as such.  The answer is
// kept for the calling process while the records file stays as it was,
// so that the session API's queries of one run read the records once.
#include <string.h>
#include <unistd.h>

#include "steps.h"
#include "text.h"

// How deep a multiplexer inside a multiplexer is followed.
enum { MAX_NESTING = 3 };

// How many descriptors a search may hold open at once beside the
// records': /proc's listing, a process's descriptors, a file, a socket
// diagnostics socket, logind's connection.
enum { SEARCH_DESCRIPTORS = 8 };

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

// The order, as the list at the top says.  A step answers in its own
// candidate; the one taken is copied once, at the end.  Where the
// caller's environment hints at a multiplexer's window, the window's
// facts are gathered before the records are first read (windowstep.cpp),
// so that one pass looks up its terminal's line and its clients'; the
// order is the same either way.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
int FindForProcess(struct Search *search, pid_t pid, int nesting, struct WindowFacts *facts,
                   struct Login *login)
{
    struct utmpx record;
    struct Lineage walked;
    struct Lineage *lineage = &walked;
    struct LogindSession session;
    struct Candidate found, window, desktop;
    struct ProcessStat stat;
    struct WindowFacts *gathered = NULL;
    const struct Candidate *taken = &found;
    dev_t terminal = 0;
    int answer = STEP_NONE, windowAnswer = STEP_NONE, display = 0;

    // The records' liveness asks of this process's session leader while
    // its steps are asked; a client's search sets its own.
    pid_t outer = search->leader;
    search->leader = 0;
    if (ReadProcessStat(pid, 0, &stat) == 0) {
        search->leader = stat.leader;
        terminal = stat.terminal;
        if (facts == NULL && pid == 0 && CallerHintsWindow() &&
            GatherWindow(search, pid, &stat, nesting, &gathered) == 0)
            facts = gathered;
        int recorded = WindowTerminalRecord(search, facts, terminal, &record) == 0;
        if (recorded && !IsWindowRecord(&record)) {
            answer = RecordStep(search, &record, &found);
            display |= found.display;
        }
        if (answer == STEP_NONE) {
            if (facts != NULL)
                lineage = &facts->lineage;
            else
                BeginLineage(pid == 0 ? getpid() : pid, stat.parent, &walked);
            windowAnswer = MultiplexerStep(search, lineage, nesting, terminal, facts, &window);
            if (windowAnswer != STEP_NONE && windowAnswer != STEP_UNATTENDED) {
                answer = windowAnswer;
                taken = &window;
            }
        }
        if (answer == STEP_NONE && recorded) {
            answer = LabelStep(search, &record, &found);
            display |= found.display;
        }
        if (answer == STEP_NONE && RecordCount(&search->file) > 0) {
            answer = SessionStep(search, lineage, &found);
            display |= found.display;
            if (answer == STEP_NONE) {
                answer = AncestorStep(search, lineage, &found);
                display |= found.display;
            }
        }
    }
    search->leader = outer;
    FreeWindow(gathered);
    if (answer == STEP_AMBIGUOUS)
        answer = STEP_NONE;
    // The desktop's step and logind's ask the one session logind names; a
    // multiplexer's window is its clients'.
    int windowed = windowAnswer == STEP_LOGIN || windowAnswer == STEP_NO_MEMORY;
    if (!windowed && (answer == STEP_NONE || display) &&
        CallerSession(&search->sd, pid, &session) == 0) {
        if (DesktopStep(&session, pid, &desktop) == STEP_LOGIN) {
            answer = STEP_LOGIN;
            taken = &desktop;
        } else if (answer == STEP_NONE) {
            answer = LogindStep(&session, &found);
        }
    }
    if (answer == STEP_NONE && windowAnswer == STEP_UNATTENDED) {
        answer = STEP_LOGIN;
        taken = &window;
    }
    if (answer == STEP_NO_MEMORY)
        return LOGIN_NO_MEMORY;
    if (answer != STEP_LOGIN)
        return LOGIN_NOT_FOUND;
    *login = taken->login;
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
    memset(&search, 0, sizeof search);
    int opened = OpenRecords(records, &search.file, &stamp);
    int readable = opened == RECORDS_OK;
    // A search short of descriptors or memory would miss what it cannot
    // read: it fails as such, never as a login not found.
    if (opened == RECORDS_NO_DESCRIPTORS || !SpareDescriptors(SEARCH_DESCRIPTORS)) {
        CloseRecords(&search.file);
        return LOGIN_NO_DESCRIPTORS;
    }
    if (opened == RECORDS_NO_MEMORY)
        return LOGIN_NO_MEMORY;
    status = FindForProcess(&search, 0, MAX_NESTING, NULL, login);
    CloseRecords(&search.file);
    // Records that cannot be read answer nothing: the search is made again
    // without them, for what the other steps (logind among them) say.
    if (search.failed) {
        readable = 0;
        search.failed = 0;
        search.file.size = 0;
        memset(login, 0, sizeof *login);
        status = FindForProcess(&search, 0, MAX_NESTING, NULL, login);
    }
    CloseLogind(&search.sd);
    if (!readable && status == LOGIN_NOT_FOUND)
        status = LOGIN_UNREADABLE;
    if (search.noMemory)
        status = LOGIN_NO_MEMORY;
    Remember(records, &stamp, status, login);
    return status;
}
