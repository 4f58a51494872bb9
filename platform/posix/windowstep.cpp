// The multiplexer step: a process in a window (pane) of tmux or screen
// belongs to the logins of the clients attached now to what shows the
// window (for tmux, the pane's session or sessions), each found by the
// same search as any process's (to a bounded depth); a client running
// inside the server's own windows is passed over, never followed.  Where
// they name different clients, the one ChooseAttached picks (read-write
// clients first, then the newest input), and where that cannot tell, a
// client unknown.  With nobody attached the search goes on, and where
// nothing below names a login the login is remote with its client
// unknown (STEP_UNATTENDED).
//
// The step is made in two parts: the window's facts are gathered first
// (the multiplexer, its clients, each client's session leader, and the
// lines of their terminals, for the leaders the lookups give), then one
// pass over the records looks up every line gathered, and the decisions
// are made from those facts alone.  Where the process's environment hints
// at a window, the search gathers them before its first look at the
// records (GatherWindow): the process's own line is then looked up in
// that pass too, and so are the lines of the clients' own windows, where
// a client's environment says it runs in one (or cannot be read), to the
// depth nesting allows.  Otherwise the step gathers one multiplexer's
// facts when it is asked, and looks up their lines in a pass of its own.
// The one look at the records that gathering makes itself is for the
// clients likely to be a multiplexer's, where they are searched for among
// the processes: the lines waiting then are looked up in that pass.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "growing.h"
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

// The login of an attached client: a screen display's, the record screen
// took of its terminal's line while it shows the windows, where the line
// has no record that lives; else its process's, by this same search
// (with its own window's facts, where they were gathered), or else its
// terminal's record.  A client whose login is not found is one unknown.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting (see FindForProcess)
static void ClientLogin(struct Search *search, const struct Multiplexer *mux,
                        const struct AttachedClient *client, struct WindowFacts *facts,
                        int nesting, const char *station, struct Login *login)
{
    struct utmpx record;
    struct Candidate candidate;
    int status = LOGIN_NOT_FOUND;

    memset(login, 0, sizeof *login);
    memset(&candidate, 0, sizeof candidate);
    int named = mux->kind == MULTIPLEXER_SCREEN &&
                TakenTerminalRecord(search, client->terminal, &record) == 0 &&
                RecordLogin(search, &record, 0, &candidate) == 0;
    if (!named && client->pid > 0)
        status = FindForProcess(search, client->pid, nesting, facts, login);
    else if (!named)
        named = TerminalRecord(search, client->terminal, &record) == 0 &&
                RecordLogin(search, &record, MAX_LABELS, &candidate) == 0;
    if (named) {
        *login = candidate.login;
        status = LOGIN_FOUND;
    }
    if (status != LOGIN_FOUND)
        SetUnknownLogin(login, station);
}

// The variables a multiplexer sets in its windows' environment: tmux's
// TMUX and TMUX_PANE, screen's STY.
static const char *const WINDOW_VARIABLES[] = {"TMUX", "TMUX_PANE", "STY"};
enum { WINDOW_VARIABLE_COUNT = sizeof WINDOW_VARIABLES / sizeof *WINDOW_VARIABLES };

// Whether an environment's entry sets one of those.  (By hand, a byte at
// a time: every run looks at each entry of its own environment, and most
// differ in their first byte.)
static inline int SetsWindowVariable(const char *entry)
{
    if (entry[0] == 'S')
        return entry[1] == 'T' && entry[2] == 'Y' && entry[3] == '=';
    if (entry[0] != 'T' || entry[1] != 'M' || entry[2] != 'U' || entry[3] != 'X')
        return 0;
    return entry[4] == '=' || StartsWith(entry + 4, "_PANE=");
}

int CallerHintsWindow(void)
{
    char *const *entry = CallerEnvironment();

    for (; entry != NULL && *entry != NULL; entry++)
        if (SetsWindowVariable(*entry))
            return 1;
    return 0;
}

// What gathering keeps while it runs: the search, the batches whose lines
// wait for the pass, and whether the clients' own windows are followed.
struct Gathering {
    struct Search *search;
    struct Growing waiting; // struct LineBatch *
    int follow;
};

// A batch whose lines wait for the pass.  Without memory to keep it, the
// search fails as such.
static void Wait(struct Gathering *g, struct LineBatch *batch)
{
    if (batch->count == 0)
        return;
    struct LineBatch **slot = (struct LineBatch **)Grow(&g->waiting);
    if (slot == NULL) {
        g->search->noMemory = 1;
        return;
    }
    *slot = batch;
}

// One pass over the records for every line waiting, each for its own
// leader.
static void LookUpWaiting(struct Gathering *g)
{
    struct LineBatch **batches = (struct LineBatch **)g->waiting.items;
    size_t i, j, n = 0, total = 0;

    for (i = 0; i < g->waiting.count; i++)
        total += batches[i]->count;
    struct LineAnswer **lines =
        total > 0 ? (struct LineAnswer **)malloc(total * sizeof(struct LineAnswer *)) : NULL;
    if (total > 0 && lines == NULL)
        g->search->noMemory = 1;
    for (i = 0; lines != NULL && i < g->waiting.count; i++)
        for (j = 0; j < batches[i]->count; j++)
            lines[n++] = &batches[i]->lines[j];
    g->waiting.count = 0;
    if (lines == NULL)
        return;
    SortLineAnswers(lines, n);
    int status = FindLines(&g->search->file, lines, n);
    if (status == LINE_UNREADABLE)
        g->search->failed = 1;
    if (status == LINE_NO_MEMORY)
        g->search->noMemory = 1;
    free(lines);
}

// Whether a batch or one around it holds the line.
static int KnownToChain(const struct LineBatch *batch, const char *line)
{
    for (; batch != NULL; batch = batch->outer)
        if (KnownLine(batch->lines, batch->count, line) != NULL)
            return 1;
    return 0;
}

// The lines of the terminals that no batch around the multiplexer's holds
// yet, into its batch (once), to wait for the pass; leaders[i] (or none,
// NULL) is the session leader of the process on terminals[i] whose login
// is sought, for the records' liveness.  Returns 0, or -1 with no memory
// for them (they are then looked up one at a time).
static int AddLines(struct Gathering *g, struct LineBatch *batch, const dev_t *terminals,
                    const pid_t *leaders, long count)
{
    long i;
    size_t n = 0;

    if (count <= 0 || batch->lines != NULL || RecordCount(&g->search->file) == 0)
        return 0;
    struct LineAnswer *lines = (struct LineAnswer *)malloc((size_t)count * sizeof *lines);
    if (lines == NULL)
        return -1;
    for (i = 0; i < count; i++)
        if (TerminalLine(terminals[i], lines[n].line, sizeof lines[n].line) == 0 &&
            !KnownToChain(batch->outer, lines[n].line)) {
            lines[n].leader = leaders != NULL ? leaders[i] : 0;
            lines[n].found = 0;
            n++;
        }
    SortLines(lines, &n);
    batch->lines = lines;
    batch->count = n;
    Wait(g, batch);
    return 0;
}

// What the search for likely clients needs: the gathering, and the
// multiplexer whose facts are gathered.
struct Likely {
    struct Gathering *g;
    struct WindowFacts *level;
};

// The processes likely to be a multiplexer's clients (asked only where
// they are searched for among the processes): on each terminal it holds,
// the foreground group of the terminal's login (the process of its
// record), which is where a client attached runs.  The terminals' lines
// go into the multiplexer's batch, and the lines waiting are looked up
// now, as these records are needed at once.  Their number (0 for none
// known), in *likely (to be freed).
static long LikelyClients(void *context, pid_t **likely)
{
    struct Likely *l = (struct Likely *)context;
    struct Search *search = l->g->search;
    struct utmpx record;
    dev_t *terminals = NULL;
    long i, n = 0;

    *likely = NULL;
    long count = HeldTerminals(&l->level->mux, &terminals);
    if (count > 0 && AddLines(l->g, &l->level->batch, terminals, NULL, count) == 0) {
        LookUpWaiting(l->g);
        *likely = (pid_t *)malloc((size_t)count * sizeof **likely);
    }
    const struct LineBatch *known = search->known;
    search->known = &l->level->batch;
    for (i = 0; *likely != NULL && i < count; i++)
        if (TerminalRecord(search, terminals[i], &record) == 0 &&
            TerminalGroup(record.ut_pid, terminals[i], &(*likely)[n]) == 0)
            n++;
    search->known = known;
    free(terminals);
    return n;
}

// The clients' lines, each for its client's session leader, where the
// search for the clients did not gather the lines of the terminals held.
static void ClientLines(struct Gathering *g, struct WindowFacts *level)
{
    long i, count = level->count;
    dev_t *terminals = (dev_t *)malloc((size_t)count * sizeof *terminals);
    pid_t *leaders = (pid_t *)malloc((size_t)count * sizeof *leaders);
    struct ProcessStat stat;

    for (i = 0; terminals != NULL && leaders != NULL && i < count; i++) {
        const struct AttachedClient *c = &level->clients[i];
        terminals[i] = c->terminal;
        leaders[i] = c->pid > 0 && ReadProcessStat(c->pid, 0, &stat) == 0 ? stat.leader : 0;
    }
    if (terminals != NULL && leaders != NULL)
        AddLines(g, &level->batch, terminals, leaders, count);
    free(leaders);
    free(terminals);
}

static void GatherClients(struct Gathering *g, struct WindowFacts *level, int nesting);

// A process's multiplexer, nearest among its lineage, and its facts.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static void GatherLevel(struct Gathering *g, struct WindowFacts *level,
                        struct Lineage *lineage, int nesting)
{
    level->count = -1;
    if (nesting <= 0 || NearestMultiplexer(lineage, &level->mux) != 0)
        return;
    level->windowed = 1;
    GatherClients(g, level, nesting);
}

// The windows of the clients that may run in one, each client's
// environment asked: one that sets a multiplexer's variables, or cannot
// be read, has its ancestors read and its multiplexer's facts gathered.
// A client inside the server's own windows is never followed.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static void FollowClients(struct Gathering *g, struct WindowFacts *level, int nesting)
{
    struct ProcessStat stat;
    long i;

    level->nested = (struct WindowFacts **)calloc((size_t)level->count, sizeof(struct WindowFacts *));
    for (i = 0; level->nested != NULL && i < level->count; i++) {
        const struct AttachedClient *c = &level->clients[i];
        if (c->inside || c->pid <= 0 ||
            SetsVariable(c->pid, WINDOW_VARIABLES, WINDOW_VARIABLE_COUNT) == 0 ||
            ReadProcessStat(c->pid, 0, &stat) != 0)
            continue;
        struct WindowFacts *own = (struct WindowFacts *)calloc(1, sizeof *own);
        if (own == NULL)
            break;
        level->nested[i] = own;
        own->batch.outer = &level->batch;
        BeginLineage(c->pid, stat.parent, &own->lineage);
        GatherLevel(g, own, &own->lineage, nesting - 1);
    }
}

// The clients attached to the multiplexer now, their lines, and, where
// gathering follows them, their own windows'.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static void GatherClients(struct Gathering *g, struct WindowFacts *level, int nesting)
{
    struct Likely likely = {g, level};

    level->count = AttachedClients(&level->mux, LikelyClients, &likely, &level->clients);
    if (level->count <= 0)
        return;
    if (level->batch.lines == NULL)
        ClientLines(g, level);
    if (g->follow && nesting > 1)
        FollowClients(g, level, nesting);
}

// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
void FreeWindow(struct WindowFacts *facts)
{
    long i;

    if (facts == NULL)
        return;
    for (i = 0; facts->nested != NULL && i < facts->count; i++)
        FreeWindow(facts->nested[i]);
    free(facts->nested);
    free(facts->clients);
    free(facts->batch.lines);
    free(facts);
}

int GatherWindow(struct Search *search, pid_t pid, const struct ProcessStat *stat, int nesting,
                 struct WindowFacts **facts)
{
    struct Gathering g = {search, {NULL, 0, 0, sizeof(struct LineBatch *)}, 1};
    struct WindowFacts *f = (struct WindowFacts *)calloc(1, sizeof *f);

    *facts = NULL;
    if (f == NULL)
        return -1;
    if (stat->terminal != 0 && RecordCount(&search->file) > 0 &&
        TerminalLine(stat->terminal, f->ownLine.line, sizeof f->ownLine.line) == 0) {
        f->ownLine.leader = stat->leader;
        f->own.lines = &f->ownLine;
        f->own.count = 1;
        Wait(&g, &f->own);
    }
    BeginLineage(pid == 0 ? getpid() : pid, stat->parent, &f->lineage);
    GatherLevel(&g, f, &f->lineage, nesting);
    LookUpWaiting(&g);
    free(g.waiting.items);
    *facts = f;
    return 0;
}

int WindowTerminalRecord(struct Search *search, const struct WindowFacts *facts, dev_t terminal,
                         struct utmpx *record)
{
    if (facts == NULL || facts->own.count == 0)
        return TerminalRecord(search, terminal, record);
    struct LineBatch own = facts->own;
    own.outer = search->known;
    search->known = &own;
    int status = TerminalRecord(search, terminal, record);
    search->known = own.outer;
    return status;
}

// The logins of the clients attached, each found by this same search
// (ClientLogin), but a client inside the server's own windows, which is
// no client from outside.  In *logins (to be freed); returns 0, or -1
// with no memory.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
static int ClientLogins(struct Search *search, const struct WindowFacts *level, int nesting,
                        const char *station, struct Login **logins)
{
    long i;

    *logins = (struct Login *)malloc((size_t)level->count * sizeof **logins);
    if (*logins == NULL)
        return -1;
    for (i = 0; i < level->count; i++)
        if (level->clients[i].inside)
            SetUnknownLogin(&(*logins)[i], station);
        else
            ClientLogin(search, &level->mux, &level->clients[i],
                        level->nested != NULL ? level->nested[i] : NULL, nesting, station,
                        &(*logins)[i]);
    return 0;
}

// A multiplexer's facts gathered when the step is asked: its clients and
// their lines, looked up in a pass of their own.  Returns them (to be
// freed), or NULL with no memory.
static struct WindowFacts *GatherNow(struct Search *search, const struct Multiplexer *mux,
                                     int nesting)
{
    struct Gathering g = {search, {NULL, 0, 0, sizeof(struct LineBatch *)}, 0};
    struct WindowFacts *level = (struct WindowFacts *)calloc(1, sizeof *level);

    if (level == NULL)
        return NULL;
    level->mux = *mux;
    level->windowed = 1;
    level->batch.outer = search->known;
    GatherClients(&g, level, nesting);
    LookUpWaiting(&g);
    free(g.waiting.items);
    return level;
}

// A process in a multiplexer's window belongs to the logins of the
// clients attached now to what shows the window (see ChooseClient); one
// whose clients cannot be read, to a client unknown.  With nobody
// attached, the answer is STEP_UNATTENDED.  The batch of the clients'
// lines is the search's while the step decides.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
int MultiplexerStep(struct Search *search, struct Lineage *lineage, int nesting,
                    dev_t terminal, struct WindowFacts *facts, struct Candidate *found)
{
    struct Multiplexer mux;
    struct WindowFacts *level = facts, *gathered = NULL;
    struct Login *logins = NULL;
    char station[LINE_SIZE + 1];
    int answer = STEP_LOGIN;

    memset(found, 0, sizeof *found);
    if (level == NULL) {
        if (nesting <= 0 || NearestMultiplexer(lineage, &mux) != 0)
            return STEP_NONE;
        level = gathered = GatherNow(search, &mux, nesting);
        if (level == NULL)
            return STEP_NO_MEMORY;
    }
    if (!level->windowed)
        return STEP_NONE;
    SetWindowStation(station, terminal, level->mux.name);
    level->batch.outer = search->known;
    search->known = &level->batch;
    if (level->count <= 0) {
        SetUnknownLogin(&found->login, station);
        answer = level->count == 0 ? STEP_UNATTENDED : STEP_LOGIN;
    } else if (ClientLogins(search, level, nesting - 1, station, &logins) != 0) {
        answer = STEP_NO_MEMORY;
    } else {
        answer = ChooseClient(level->clients, logins, level->count, station, &found->login);
    }
    search->known = level->batch.outer;
    free(logins);
    FreeWindow(gathered);
    return answer;
}
