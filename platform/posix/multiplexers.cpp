// Finds the clients attached to a terminal multiplexer now, as the user
// owning it may see them.  A tmux server of the caller's own is asked
// (tmux.h) which clients show the window's sessions, and its word is
// checked against the kernel's: each client it names must hold the far
// end of one of the server's connections.  Where it cannot be asked, or
// its word fails that check, the kernel's facts alone answer: the
// server holds one connection for each client on its listening socket,
// and the first client's over an unnamed socket pair made as the server
// started; the far end of each (sock_diag names it) is held by the
// client process, found in /proc, likely ones and tmux's own processes
// first.  screen's server holds open the terminal of each display
// attached to it, beside the masters of its windows.  A server whose
// descriptors cannot be read has no answer: its clients are not known,
// which is not the same as none attached.  Which client is the login's
// the search decides; ChooseAttached is the rule it asks, a pure one.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "growing.h"
#include "text.h"
#include "multiplexers.h"
#include "peers.h"
#include "process.h"
#include "tmux.h"

// Whether the server's program was started as "SCREEN": screen's server
// names itself so, and its clients keep "screen".
static int IsScreenServer(pid_t pid)
{
    char path[48], command[8];

    ProcPath(path, pid, "cmdline");
    return ReadSmallFile(path, command, sizeof command) >= 6 && SameText(command, "SCREEN");
}

// Whether a process's name is a login server's, whose processes stand
// between a login and what its server runs in.
static int IsLoginServer(const char *name)
{
    static const char *const servers[] = {"sshd", "sshd-session", "dropbear", "login",
                                          "in.telnetd", "telnetd"};
    size_t i;
    for (i = 0; i < sizeof servers / sizeof *servers; i++)
        if (SameText(name, servers[i]))
            return 1;
    return 0;
}

// Whether the process is in another audit login session than the server
// (both known): a login was made between them, and a server farther up
// is past it too.  (A login by the user who started the server keeps
// its session: PAM leaves the same login uid as it was.)
static int InAnotherLogin(pid_t pid, pid_t server)
{
    unsigned long session = SessionOf(pid);
    return session != NO_SESSION && SessionOf(server) != session;
}

int NearestMultiplexer(struct Lineage *lineage, struct Multiplexer *mux)
{
    int i;

    for (i = 1; LineageReaches(lineage, i); i++) {
        const char *name = lineage->name[i];
        if (IsLoginServer(name))
            return -1;
        if (SameText(name, "tmux: server")) {
            mux->kind = MULTIPLEXER_TMUX;
            mux->name = "tmux";
        } else if (SameText(name, "screen") && IsScreenServer(lineage->pid[i])) {
            mux->kind = MULTIPLEXER_SCREEN;
            mux->name = "screen";
        } else {
            continue;
        }
        mux->server = lineage->pid[i];
        mux->window = lineage->pid[i - 1];
        if (InAnotherLogin(lineage->pid[0], mux->server))
            return -1;
        return ProcessOwner(mux->server, &mux->owner) == 0 ? 0 : -1;
    }
    return -1;
}

// A growing list of clients, and whether an item found no memory.
struct ClientList {
    struct Growing clients;
    int failed;
};

static struct AttachedClient *AddClient(struct ClientList *list)
{
    struct AttachedClient *c = (struct AttachedClient *)Grow(&list->clients);
    if (c == NULL) {
        list->failed = 1;
        return NULL;
    }
    memset(c, 0, sizeof *c);
    c->input = -1;
    c->readonly = -1;
    c->activity = -1;
    return c;
}

// Ends the list: its number, or -1 (and nothing kept) when it failed.
static long EndList(struct ClientList *list, struct AttachedClient **clients)
{
    if (list->failed) {
        free(list->clients.items);
        return -1;
    }
    *clients = (struct AttachedClient *)list->clients.items;
    return (long)list->clients.count;
}

static void SetInput(struct AttachedClient *c)
{
    if (TerminalInput(c->terminal, &c->input) != 0)
        c->input = -1;
}

// The processes met on the walks up from a server's clients that are
// none of its windows': a walk ends where an earlier one went.  An open
// table of pids (0: empty), filled at most half.
enum { WALKED_SIZE = 8192 };

static size_t WalkedSlot(const pid_t *walked, pid_t pid)
{
    size_t i = ((size_t)pid * 2654435761u) % WALKED_SIZE;
    while (walked[i] != 0 && walked[i] != pid)
        i = (i + 1) % WALKED_SIZE;
    return i;
}

static void AddWalked(pid_t *walked, size_t *count, const pid_t *chain, int depth)
{
    int i;
    for (i = 0; walked != NULL && i < depth && *count < WALKED_SIZE / 2; i++) {
        size_t slot = WalkedSlot(walked, chain[i]);
        if (walked[slot] == 0) {
            walked[slot] = chain[i];
            ++*count;
        }
    }
}

struct Walks {
    pid_t *walked;
    size_t count;
};

// Whether a process runs inside a window of the server: the server is
// among its ancestors.
static int InsideServer(pid_t pid, pid_t server, struct Walks *walks)
{
    struct ProcessStat stat;
    pid_t chain[MAX_ANCESTORS];
    int depth;

    for (depth = 0; depth < MAX_ANCESTORS && pid > 1; depth++) {
        if (walks->walked != NULL && walks->walked[WalkedSlot(walks->walked, pid)] == pid)
            break;
        if (ReadProcessStat(pid, 0, &stat) != 0)
            break;
        if (stat.parent == server)
            return 1;
        chain[depth] = pid;
        pid = stat.parent;
    }
    AddWalked(walks->walked, &walks->count, chain, depth);
    return 0;
}

// A client found by its process: its terminal and its input.  Returns
// 0, or -1 when the process is gone.
static int AddProcess(struct ClientList *list, const struct Multiplexer *mux, pid_t pid,
                      int readonly, long long activity, struct Walks *walks)
{
    struct ProcessStat stat;

    if (ReadProcessStat(pid, 0, &stat) != 0)
        return -1;
    struct AttachedClient *c = AddClient(list);
    if (c == NULL)
        return -1;
    c->pid = pid;
    c->terminal = stat.terminal;
    c->readonly = readonly;
    c->activity = activity;
    c->inside = stat.parent == mux->server || InsideServer(stat.parent, mux->server, walks);
    SetInput(c);
    return 0;
}

// A tmux server's sockets as the kernel has them: its listening socket's
// name, and the far ends of its connections, those accepted on the
// listener and its unnamed ones, each list ascending, and all of them.
struct ServerEnds {
    char listener[UNIX_NAME_SIZE + 1];
    unsigned long *accepted, *unnamed, *all;
    size_t acceptedCount, unnamedCount, allCount;
};

static void FreeEnds(struct ServerEnds *e)
{
    free(e->accepted);
    free(e->unnamed);
    free(e->all);
}

static int ReadEnds(const unsigned long *held, long heldCount, const struct UnixSocket *all,
                    long count, struct ServerEnds *e)
{
    size_t size = ((size_t)heldCount + 1) * sizeof(unsigned long);
    long i;

    memset(e, 0, sizeof *e);
    e->accepted = (unsigned long *)malloc(size);
    e->unnamed = (unsigned long *)malloc(size);
    e->all = (unsigned long *)malloc(size);
    if (e->accepted == NULL || e->unnamed == NULL || e->all == NULL)
        return -1;
    for (i = 0; i < heldCount && e->listener[0] == 0; i++) {
        const struct UnixSocket *u = FindUnixSocket(all, (size_t)count, held[i]);
        if (u != NULL && u->state == SOCKET_LISTENING && u->name[0] != 0)
            CopyText(e->listener, sizeof e->listener, u->name);
    }
    for (i = 0; i < heldCount; i++) {
        const struct UnixSocket *u = FindUnixSocket(all, (size_t)count, held[i]);
        if (u == NULL || u->state != SOCKET_CONNECTED || u->peer == 0)
            continue;
        if (u->name[0] == 0)
            e->unnamed[e->unnamedCount++] = u->peer;
        else if (e->listener[0] != 0 && SameText(u->name, e->listener))
            e->accepted[e->acceptedCount++] = u->peer;
        else
            continue;
        e->all[e->allCount++] = u->peer;
    }
    SortInodes(e->accepted, e->acceptedCount);
    SortInodes(e->unnamed, e->unnamedCount);
    SortInodes(e->all, e->allCount);
    return 0;
}

// Whether a process holds one of the server's far ends.
static int HoldsEnd(pid_t pid, const struct ServerEnds *e)
{
    return HoldsOneOf(pid, e->all, e->allCount) == 1;
}

// The clients the server names, attached to a session showing the
// window: only where every client it names holds a far end of its
// connections.  Returns their number, or -1.
static long AskedClients(const struct Multiplexer *mux, const struct ServerEnds *e,
                         struct AttachedClient **clients)
{
    struct ClientList list = {{NULL, 0, 0, sizeof(struct AttachedClient)}, 0};
    struct TmuxClient *named = NULL;
    struct Walks walks = {(pid_t *)calloc(WALKED_SIZE, sizeof(pid_t)), 0};
    long i;

    long count = AskTmuxServer(mux->server, e->listener, mux->window, &named);
    for (i = 0; i < count && !list.failed; i++) {
        if (named[i].pid == mux->server || !HoldsEnd(named[i].pid, e)) {
            list.failed = 1;
            break;
        }
        if (named[i].shown &&
            AddProcess(&list, mux, named[i].pid, named[i].readonly, named[i].activity, &walks) !=
                0)
            list.failed = 1;
    }
    free(walks.walked);
    free(named);
    if (count < 0)
        return -1;
    return EndList(&list, clients);
}

// The processes running the server's own program, but the server: its
// clients, as a rule, looked into first.
struct Programs {
    pid_t server;
    char program[256];
    struct Growing pids;
};

static int AddSameProgram(pid_t pid, void *context)
{
    struct Programs *p = (struct Programs *)context;
    char program[256];

    if (pid == p->server || ProcessProgram(pid, program, sizeof program) != 0 ||
        !SameText(program, p->program))
        return 0;
    pid_t *slot = (pid_t *)Grow(&p->pids);
    if (slot == NULL)
        return 1;
    *slot = pid;
    return 0;
}

static long SameProgram(pid_t server, pid_t **pids)
{
    struct Programs p;

    memset(&p, 0, sizeof p);
    p.server = server;
    p.pids.size = sizeof(pid_t);
    *pids = NULL;
    if (ProcessProgram(server, p.program, sizeof p.program) != 0 ||
        EachProcess(AddSameProgram, &p) != 0) {
        free(p.pids.items);
        return 0;
    }
    *pids = (pid_t *)p.pids.items;
    return (long)p.pids.count;
}

// Whether a process runs the server's program.
static int RunsServerProgram(pid_t pid, pid_t server)
{
    char mine[256], its[256];
    return ProcessProgram(server, mine, sizeof mine) == 0 &&
           ProcessProgram(pid, its, sizeof its) == 0 && SameText(mine, its);
}

// The clients holding the ends, one for each process; an unnamed end
// counts where tmux's program holds it.  Without likely ones, tmux's own
// processes are looked into first.
static long TmuxHolders(const struct Multiplexer *mux, const struct ServerEnds *e,
                        LikelyFinder likely, void *context, struct AttachedClient **clients)
{
    struct ClientList list = {{NULL, 0, 0, sizeof(struct AttachedClient)}, 0};
    struct SocketHolder *holders = NULL;
    pid_t *first = NULL;
    struct Walks walks = {NULL, 0};
    long i, j;

    if (e->allCount == 0) {
        *clients = NULL;
        return 0;
    }
    long firstCount = likely(context, &first);
    if (firstCount <= 0) {
        free(first);
        firstCount = SameProgram(mux->server, &first);
    }
    long found =
        FindHolders(e->all, e->allCount, mux->owner, first, (size_t)firstCount, &holders);
    free(first);
    if (found < 0)
        return -1;
    for (i = 0; i < found && !list.failed; i++) {
        for (j = 0; j < i && holders[j].pid != holders[i].pid; j++)
            ;
        if (j < i || holders[i].pid == mux->server ||
            (!InodesHold(e->accepted, e->acceptedCount, holders[i].inode) &&
                      !RunsServerProgram(holders[i].pid, mux->server)))
            continue;
        AddProcess(&list, mux, holders[i].pid, -1, -1, &walks);
    }
    free(holders);
    return EndList(&list, clients);
}

static long TmuxClients(const struct Multiplexer *mux, LikelyFinder likely, void *context,
                        struct AttachedClient **clients)
{
    unsigned long *held = NULL;
    struct UnixSocket *all = NULL;
    struct ServerEnds ends;
    long count = -1;

    memset(&ends, 0, sizeof ends);
    // Another network namespace's sockets are not in the caller's dump.
    if (SameNetwork(mux->server) != 1)
        return -1;
    long heldCount = ProcessSockets(mux->server, &held);
    long allCount = heldCount < 0 ? -1 : ListUnixSockets(&all);
    if (allCount >= 0 && ReadEnds(held, heldCount, all, allCount, &ends) == 0) {
        if (mux->owner == getuid() && ends.listener[0] == '/')
            count = AskedClients(mux, &ends, clients);
        if (count < 0)
            count = TmuxHolders(mux, &ends, likely, context, clients);
    }
    FreeEnds(&ends);
    free(held);
    free(all);
    return count;
}

// The terminals a server holds that are none of its windows.  A window's
// terminal is the far side of a master it holds, whose number the
// master's fdinfo gives ("tty-index:").
struct HeldLook {
    struct Growing terminals; // dev_t
    struct Growing windows;   // unsigned long
    int failed;
};

static int WindowIndex(const char *fd, unsigned long *index)
{
    char path[96], info[512];

    const char *name = strrchr(fd, '/');
    if (name == NULL)
        return -1;
    // "/proc/PID/fd/N" -> "/proc/PID/fdinfo/N"
    size_t n = CopyText(path, sizeof path, fd);
    n = (size_t)(name - fd) < n ? (size_t)(name - fd) : n;
    n += CopyText(path + n, sizeof path - n, "info");
    CopyText(path + n, sizeof path - n, name);
    if (ReadSmallFile(path, info, sizeof info) <= 0)
        return -1;
    const char *p = strstr(info, "tty-index:");
    if (p == NULL)
        return -1;
    for (p += 10; *p == ' ' || *p == '\t'; p++)
        ;
    *index = ReadNumber(&p);
    return 0;
}

// Terminals as a client has them: a pseudo-terminal, a virtual console
// or a serial line.
static int IsClientDevice(dev_t device)
{
    unsigned long number;
    return PseudoTerminalNumber(device, &number) == 0 || (major(device) == 4 && minor(device) > 0);
}

static int LookAtDescriptor(const char *fd, const char *link, void *context)
{
    struct HeldLook *look = (struct HeldLook *)context;
    const dev_t *held = (const dev_t *)look->terminals.items;
    struct stat st;
    unsigned long index;
    size_t i;

    if (SameText(link, "/dev/ptmx") || SameText(link, "/dev/pts/ptmx")) {
        if (WindowIndex(fd, &index) != 0)
            return 0;
        unsigned long *window = (unsigned long *)Grow(&look->windows);
        if (window == NULL) {
            look->failed = 1;
            return 1;
        }
        *window = index;
        return 0;
    }
    if (strncmp(link, "/dev/", 5) != 0 || fstatat(AT_FDCWD, fd, &st, 0) != 0 ||
        !S_ISCHR(st.st_mode) || !IsClientDevice(st.st_rdev))
        return 0;
    for (i = 0; i < look->terminals.count; i++)
        if (held[i] == st.st_rdev)
            return 0;
    dev_t *terminal = (dev_t *)Grow(&look->terminals);
    if (terminal == NULL) {
        look->failed = 1;
        return 1;
    }
    *terminal = st.st_rdev;
    return 0;
}

static int IsWindow(const struct HeldLook *look, dev_t terminal)
{
    const unsigned long *windows = (const unsigned long *)look->windows.items;
    unsigned long index;
    size_t i;

    if (PseudoTerminalNumber(terminal, &index) != 0)
        return 0;
    for (i = 0; i < look->windows.count; i++)
        if (windows[i] == index)
            return 1;
    return 0;
}

long HeldTerminals(const struct Multiplexer *mux, dev_t **terminals)
{
    struct HeldLook look = {{NULL, 0, 0, sizeof(dev_t)}, {NULL, 0, 0, sizeof(unsigned long)}, 0};
    const dev_t *held;
    size_t i;
    long n = 0;

    *terminals = NULL;
    if (EachDescriptor(mux->server, LookAtDescriptor, &look) == 0 && !look.failed)
        *terminals = (dev_t *)malloc((look.terminals.count + 1) * sizeof **terminals);
    held = (const dev_t *)look.terminals.items;
    for (i = 0; *terminals != NULL && i < look.terminals.count; i++)
        if (!IsWindow(&look, held[i]))
            (*terminals)[n++] = held[i];
    free(look.terminals.items);
    free(look.windows.items);
    return *terminals == NULL ? -1 : n;
}

// The screen process on each display's terminal (its client), where
// there is one.
struct FrontEnds {
    pid_t server;
    struct AttachedClient *clients;
    size_t count, left;
};

static int FindFrontEnd(pid_t pid, void *context)
{
    struct FrontEnds *f = (struct FrontEnds *)context;
    struct ProcessStat stat;
    size_t i;

    if (pid == f->server)
        return 0;
    if (ReadProcessStat(pid, STAT_NAME, &stat) != 0 || stat.terminal == 0 || !SameText(stat.name, "screen"))
        return 0;
    for (i = 0; i < f->count; i++)
        if (f->clients[i].terminal == stat.terminal && f->clients[i].pid == 0) {
            f->clients[i].pid = pid;
            f->left--;
        }
    return f->left == 0;
}

static long ScreenClients(const struct Multiplexer *mux, LikelyFinder likely, void *context,
                          struct AttachedClient **clients)
{
    struct ClientList list = {{NULL, 0, 0, sizeof(struct AttachedClient)}, 0};
    dev_t *terminals = NULL;
    long i;

    long count = HeldTerminals(mux, &terminals);
    if (count < 0)
        return -1;
    for (i = 0; i < count && !list.failed; i++) {
        struct AttachedClient *c = AddClient(&list);
        if (c != NULL) {
            c->terminal = terminals[i];
            SetInput(c);
        }
    }
    free(terminals);
    if (!list.failed && list.clients.count > 0) {
        struct FrontEnds f = {mux->server, (struct AttachedClient *)list.clients.items,
                              list.clients.count, list.clients.count};
        pid_t *first = NULL;
        long j, firstCount = likely(context, &first);
        for (j = 0; j < firstCount && f.left > 0; j++)
            FindFrontEnd(first[j], &f);
        free(first);
        if (f.left > 0)
            EachProcess(FindFrontEnd, &f);
    }
    return EndList(&list, clients);
}

long AttachedClients(const struct Multiplexer *mux, LikelyFinder likely, void *context,
                     struct AttachedClient **clients)
{
    *clients = NULL;
    if (mux->kind == MULTIPLEXER_TMUX)
        return TmuxClients(mux, likely, context, clients);
    return ScreenClients(mux, likely, context, clients);
}

// Which of two clients had input later: 1, -1, or 0 where that cannot be
// told.  The terminals' access times first; tmux's own time of a
// client's last input (its attach, until a key is typed through it) only
// between terminals that read the same.
static int Later(const struct AttachedClient *a, const struct AttachedClient *b)
{
    if (a->input < 0 || b->input < 0)
        return 0;
    if (a->input != b->input)
        return a->input > b->input ? 1 : -1;
    if (a->activity < 0 || b->activity < 0 || a->activity == b->activity)
        return 0;
    return a->activity > b->activity ? 1 : -1;
}

// Whether a client takes part: from outside the server, and read-write
// where any such client is.
static int TakesPart(const struct AttachedClient *c, int writers)
{
    return !c->inside && (!writers || c->readonly != 1);
}

long ChooseAttached(const struct AttachedClient *clients, const long *login, long count)
{
    long i, best = CHOICE_NOBODY;
    int writers = 0, one = 1;

    for (i = 0; i < count; i++)
        writers |= !clients[i].inside && clients[i].readonly != 1;
    for (i = 0; i < count; i++) {
        if (!TakesPart(&clients[i], writers))
            continue;
        if (best == CHOICE_NOBODY)
            best = i;
        else if (login[i] != login[best])
            one = 0;
    }
    if (best == CHOICE_NOBODY || one)
        return best;
    for (i = 0; i < count; i++)
        if (TakesPart(&clients[i], writers) && Later(&clients[i], &clients[best]) > 0)
            best = i;
    for (i = 0; i < count; i++)
        if (TakesPart(&clients[i], writers) && login[i] != login[best] &&
            Later(&clients[best], &clients[i]) <= 0)
            return CHOICE_TIED;
    return best;
}
