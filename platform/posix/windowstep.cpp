// The multiplexer step: a process in a window (pane) of tmux or screen
// belongs to the logins of the clients attached now to what shows the
// window (for tmux, the pane's session or sessions), each found by the
// same search as any process's (to a bounded depth); a client running
// inside the server's own windows is passed over, never followed.  Where
// they name different clients, the one ChooseAttached picks (read-write
// clients first, then the newest input), and where that cannot tell, a
// client unknown.  With nobody attached the search goes on, and where
// nothing below names a login the login is remote with its client
// unknown (STEP_UNATTENDED).  The clients' terminal lines are looked up
// together, in one pass over the records.
#include <stdlib.h>
#include <string.h>

#include "multiplexers.h"
#include "steps.h"
#include "text.h"

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

// A remote login whose client is not known, on the station named.
static void SetUnknownLogin(struct Login *login, const char *station)
{
    memset(login, 0, sizeof *login);
    SetClientKind(&login->client, CLIENT_UNKNOWN);
    CopyText(login->station, sizeof login->station, station);
}

// A window's station: its terminal's line, or else the multiplexer's name.
static void SetWindowStation(char station[LINE_SIZE + 1], dev_t terminal, const char *name)
{
    if (terminal == 0 || TerminalLine(terminal, station, LINE_SIZE + 1) != 0)
        CopyText(station, LINE_SIZE + 1, name);
}

// A login's client and its place among the clients, sorted to find the
// clients that name the same one.
struct Named {
    const struct LoginClient *client;
    long index;
};

static int CompareNamed(const void *a, const void *b)
{
    const struct LoginClient *x = ((const struct Named *)a)->client;
    const struct LoginClient *y = ((const struct Named *)b)->client;
    if (x->kind != y->kind)
        return x->kind < y->kind ? -1 : 1;
    int order = memcmp(x->address, y->address, sizeof x->address);
    return order != 0 ? order : strcmp(x->name, y->name);
}

// Of the attached clients' logins, the one the window belongs to, by
// ChooseAttached; where that cannot tell, a client unknown.  Returns
// STEP_LOGIN, STEP_UNATTENDED where no client takes part, or
// STEP_NO_MEMORY.
static int ChooseClient(const struct AttachedClient *clients, const struct Login *logins,
                        long count, const char *station, struct Login *login)
{
    struct Named *named = (struct Named *)malloc((size_t)count * sizeof *named);
    long *same = (long *)malloc((size_t)count * sizeof *same);
    long i;

    if (named == NULL || same == NULL) {
        free(named);
        free(same);
        return STEP_NO_MEMORY;
    }
    for (i = 0; i < count; i++) {
        named[i].client = &logins[i].client;
        named[i].index = i;
    }
    qsort(named, (size_t)count, sizeof *named, CompareNamed);
    for (i = 0; i < count; i++)
        same[named[i].index] = i > 0 && CompareNamed(&named[i - 1], &named[i]) == 0
                                   ? same[named[i - 1].index]
                                   : named[i].index;
    long chosen = ChooseAttached(clients, same, count);
    free(named);
    free(same);
    if (chosen >= 0) {
        *login = logins[chosen];
        return STEP_LOGIN;
    }
    SetUnknownLogin(login, station);
    return chosen == CHOICE_TIED ? STEP_LOGIN : STEP_UNATTENDED;
}

// The login of an attached client: its process's, by this same search,
// or else its terminal's record.  A client whose login is not found is
// one unknown.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting (see FindForProcess)
static void ClientLogin(struct Search *search, const struct AttachedClient *client, int nesting,
                        const char *station, struct Login *login)
{
    struct utmpx record;
    struct Candidate candidate;
    int status = LOGIN_NOT_FOUND;

    memset(login, 0, sizeof *login);
    memset(&candidate, 0, sizeof candidate);
    if (client->pid > 0) {
        status = FindForProcess(search, client->pid, nesting, login);
    } else if (TerminalRecord(search, client->terminal, &record) == 0 &&
               RecordLogin(search, &record, MAX_LABELS, &candidate) == 0) {
        *login = candidate.login;
        status = LOGIN_FOUND;
    }
    if (status != LOGIN_FOUND)
        SetUnknownLogin(login, station);
}

// What the search for likely clients needs: the search, the
// multiplexer, and the batch their terminals' lines go into.
struct Likely {
    struct Search *search;
    const struct Multiplexer *mux;
    struct LineBatch *batch;
};

// The processes likely to be a multiplexer's clients (asked only where
// they are searched for among the processes): on each terminal it holds,
// the foreground group of the terminal's login (the process of its
// record), which is where a client attached runs.  The terminals' lines
// are looked up together.  Their number (0 for none known), in *likely
// (to be freed).
static long LikelyClients(void *context, pid_t **likely)
{
    struct Likely *l = (struct Likely *)context;
    struct utmpx record;
    dev_t *terminals = NULL;
    long i, n = 0;

    *likely = NULL;
    long count = HeldTerminals(l->mux, &terminals);
    if (count > 0 && BatchTerminalLines(l->search, terminals, NULL, count, l->batch) == 0)
        *likely = (pid_t *)malloc((size_t)count * sizeof **likely);
    for (i = 0; *likely != NULL && i < count; i++)
        if (TerminalRecord(l->search, terminals[i], &record) == 0 &&
            TerminalGroup(record.ut_pid, terminals[i], &(*likely)[n]) == 0)
            n++;
    free(terminals);
    return n;
}

// The clients' lines, where the search for the clients did not look them
// up.
static void BatchClients(struct Search *search, const struct AttachedClient *clients,
                         long count, struct LineBatch *batch)
{
    dev_t *terminals = count > 0 ? (dev_t *)malloc((size_t)count * sizeof *terminals) : NULL;
    pid_t *leaders = count > 0 ? (pid_t *)malloc((size_t)count * sizeof *leaders) : NULL;
    struct ProcessStat stat;
    long i;

    for (i = 0; terminals != NULL && leaders != NULL && i < count; i++) {
        terminals[i] = clients[i].terminal;
        leaders[i] = clients[i].pid > 0 && ReadProcessStat(clients[i].pid, 0, &stat) == 0
                         ? stat.leader : 0;
    }
    if (terminals != NULL && leaders != NULL)
        BatchTerminalLines(search, terminals, leaders, count, batch);
    free(leaders);
    free(terminals);
}

// The logins of the clients attached, each found by this same search
// (ClientLogin), but a client inside the server's own windows, which is
// no client from outside.  In *logins (to be freed); returns 0, or -1
// with no memory.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static int ClientLogins(struct Search *search, const struct AttachedClient *clients, long count,
                        int nesting, const char *station, struct Login **logins)
{
    long i;

    *logins = (struct Login *)malloc((size_t)count * sizeof **logins);
    if (*logins == NULL)
        return -1;
    for (i = 0; i < count; i++)
        if (clients[i].inside)
            SetUnknownLogin(&(*logins)[i], station);
        else
            ClientLogin(search, &clients[i], nesting, station, &(*logins)[i]);
    return 0;
}

// A process in a multiplexer's window belongs to the logins of the
// clients attached now to what shows the window (see ChooseClient); one
// whose clients cannot be read, to a client unknown.  With nobody
// attached, the answer is STEP_UNATTENDED.  The batch of the clients'
// lines is the search's while the step runs (on the heap, as the search
// refers to it).
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
int MultiplexerStep(struct Search *search, const struct Lineage *lineage, int nesting,
                    dev_t terminal, struct Candidate *found)
{
    struct Multiplexer mux;
    struct AttachedClient *clients = NULL;
    struct Login *logins = NULL;
    char station[LINE_SIZE + 1];
    int answer = STEP_LOGIN;

    memset(found, 0, sizeof *found);
    if (nesting <= 0 || NearestMultiplexer(lineage, &mux) != 0)
        return STEP_NONE;
    struct LineBatch *batch = (struct LineBatch *)calloc(1, sizeof *batch);
    if (batch == NULL)
        return STEP_NO_MEMORY;
    SetWindowStation(station, terminal, mux.name);
    batch->outer = search->known;
    search->known = batch;
    struct Likely likely = {search, &mux, batch};
    long count = AttachedClients(&mux, LikelyClients, &likely, &clients);
    if (count > 0 && batch->lines == NULL)
        BatchClients(search, clients, count, batch);
    if (count <= 0) {
        SetUnknownLogin(&found->login, station);
        answer = count == 0 ? STEP_UNATTENDED : STEP_LOGIN;
    } else if (ClientLogins(search, clients, count, nesting - 1, station, &logins) != 0) {
        answer = STEP_NO_MEMORY;
    } else {
        answer = ChooseClient(clients, logins, count, station, &found->login);
    }
    search->known = batch->outer;
    free(batch->lines);
    free(batch);
    free(logins);
    free(clients);
    return answer;
}
