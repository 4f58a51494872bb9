// Finds the clients attached to a terminal multiplexer now, as the user
// owning it may see them.  tmux's server holds one connection for each
// client on its listening socket; the far end of each (sock_diag names
// it) is held by the client process, found in /proc, tmux's own
// processes first.  screen's server holds open the terminal of each
// display attached to it, beside the masters of its windows.  A server
// whose descriptors cannot be read has no answer: its clients are not
// known, which is not the same as none attached.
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

// Whether the server's program was started as "SCREEN": screen's server
// names itself so, and its clients keep "screen".
static int IsScreenServer(pid_t pid)
{
    char path[48], command[8];

    ProcPath(path, pid, "cmdline");
    return ReadSmallFile(path, command, sizeof command) >= 6 && SameText(command, "SCREEN");
}

int NearestMultiplexer(const struct Lineage *lineage, struct Multiplexer *mux)
{
    int i;

    for (i = 1; i < lineage->depth; i++) {
        const char *name = lineage->name[i];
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

// tmux: the server's sockets that carry its listener's name are the
// connections it accepted; their peers are the clients' ends.
static long ClientEnds(const unsigned long *held, long heldCount, const struct UnixSocket *all,
                       long count, unsigned long **ends)
{
    const struct UnixSocket *listener = NULL;
    long i, n = 0;

    *ends = (unsigned long *)malloc(((size_t)heldCount + 1) * sizeof **ends);
    if (*ends == NULL)
        return -1;
    for (i = 0; i < heldCount && listener == NULL; i++) {
        const struct UnixSocket *u = FindUnixSocket(all, (size_t)count, held[i]);
        if (u != NULL && u->state == SOCKET_LISTENING && u->name[0] != 0)
            listener = u;
    }
    for (i = 0; listener != NULL && i < heldCount; i++) {
        const struct UnixSocket *u = FindUnixSocket(all, (size_t)count, held[i]);
        if (u != NULL && u->state == SOCKET_CONNECTED && u->peer != 0 && SameText(u->name, listener->name))
            (*ends)[n++] = u->peer;
    }
    return n;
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

// The clients holding the ends, one for each process.  Without likely
// ones, tmux's own processes are looked into first.
static long TmuxHolders(const struct Multiplexer *mux, unsigned long *ends, long count,
                        const pid_t *likely, size_t likelyCount, struct AttachedClient **clients)
{
    struct ClientList list = {{NULL, 0, 0, sizeof(struct AttachedClient)}, 0};
    struct SocketHolder *holders = NULL;
    pid_t *first = NULL;
    long i, j;

    SortInodes(ends, (size_t)count);
    long firstCount = likelyCount > 0 ? 0 : SameProgram(mux->server, &first);
    long found = likelyCount > 0
                     ? FindHolders(ends, (size_t)count, mux->owner, likely, likelyCount, &holders)
                     : FindHolders(ends, (size_t)count, mux->owner, first, (size_t)firstCount,
                                   &holders);
    free(first);
    if (found < 0)
        return -1;
    for (i = 0; i < found && !list.failed; i++) {
        struct ProcessStat stat;
        for (j = 0; j < i && holders[j].pid != holders[i].pid; j++)
            ;
        if (j < i || ReadProcessStat(holders[i].pid, 0, &stat) != 0)
            continue;
        struct AttachedClient *c = AddClient(&list);
        if (c != NULL) {
            c->pid = holders[i].pid;
            c->terminal = stat.terminal;
            SetInput(c);
        }
    }
    free(holders);
    return EndList(&list, clients);
}

static long TmuxClients(const struct Multiplexer *mux, const pid_t *likely, size_t likelyCount,
                        struct AttachedClient **clients)
{
    unsigned long *held = NULL, *ends = NULL;
    struct UnixSocket *all = NULL;
    long count = -1;

    long heldCount = ProcessSockets(mux->server, &held);
    long allCount = heldCount < 0 ? -1 : ListUnixSockets(&all);
    long endCount = allCount < 0 ? -1 : ClientEnds(held, heldCount, all, allCount, &ends);
    if (endCount == 0) {
        *clients = NULL;
        count = 0;
    } else if (endCount > 0) {
        count = TmuxHolders(mux, ends, endCount, likely, likelyCount, clients);
    }
    free(held);
    free(all);
    free(ends);
    return count;
}

// The terminals a server holds that are none of its windows.  A window's
// terminal is the far side of a master it holds, whose number the
// master's fdinfo gives ("tty-index:").
struct HeldLook {
    dev_t terminals[64];
    size_t count;
    unsigned long windows[64];
    size_t windowCount;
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
    struct stat st;
    unsigned long index;
    size_t i;

    if (SameText(link, "/dev/ptmx") || SameText(link, "/dev/pts/ptmx")) {
        if (look->windowCount < sizeof look->windows / sizeof look->windows[0] &&
            WindowIndex(fd, &index) == 0)
            look->windows[look->windowCount++] = index;
        return 0;
    }
    if (strncmp(link, "/dev/", 5) != 0 || fstatat(AT_FDCWD, fd, &st, 0) != 0 ||
        !S_ISCHR(st.st_mode) || !IsClientDevice(st.st_rdev))
        return 0;
    for (i = 0; i < look->count; i++)
        if (look->terminals[i] == st.st_rdev)
            return 0;
    if (look->count < sizeof look->terminals / sizeof look->terminals[0])
        look->terminals[look->count++] = st.st_rdev;
    return 0;
}

static int IsWindow(const struct HeldLook *look, dev_t terminal)
{
    unsigned long index;
    size_t i;

    if (PseudoTerminalNumber(terminal, &index) != 0)
        return 0;
    for (i = 0; i < look->windowCount; i++)
        if (look->windows[i] == index)
            return 1;
    return 0;
}

long HeldTerminals(const struct Multiplexer *mux, dev_t **terminals)
{
    struct HeldLook look;
    size_t i;
    long n = 0;

    memset(&look, 0, sizeof look);
    if (EachDescriptor(mux->server, LookAtDescriptor, &look) != 0)
        return -1;
    *terminals = (dev_t *)malloc((look.count + 1) * sizeof **terminals);
    if (*terminals == NULL)
        return -1;
    for (i = 0; i < look.count; i++)
        if (!IsWindow(&look, look.terminals[i]))
            (*terminals)[n++] = look.terminals[i];
    return n;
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

static long ScreenClients(const struct Multiplexer *mux, const pid_t *likely, size_t likelyCount,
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
        size_t j;
        for (j = 0; j < likelyCount && f.left > 0; j++)
            FindFrontEnd(likely[j], &f);
        if (f.left > 0)
            EachProcess(FindFrontEnd, &f);
    }
    return EndList(&list, clients);
}

long AttachedClients(const struct Multiplexer *mux, const pid_t *likely, size_t count,
                     struct AttachedClient **clients)
{
    *clients = NULL;
    if (mux->kind == MULTIPLEXER_TMUX)
        return TmuxClients(mux, likely, count, clients);
    return ScreenClients(mux, likely, count, clients);
}
