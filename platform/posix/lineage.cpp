// A process's lineage, read only as far as the steps ask, and whether a
// login record's process lives and is the record's: it started by the
// record's time and, for a terminal line, holds the line as a login does
// (as process.h's RecordProcessLives and HoldsLine say), from what the
// lineage has read where the process is of it.  Host-facing; declared in
// process.h beside the rest of what /proc says of a process.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "process.h"
#include "text.h"

// The wall-clock time of the boot, in microseconds: the time now less the
// time since the boot (suspensions included, as the processes' starts
// count them).  Both clocks are read without a system call.
static long long BootTime(void)
{
    struct timespec now, up;

    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || clock_gettime(CLOCK_BOOTTIME, &up) != 0)
        return -1;
    return (now.tv_sec - up.tv_sec) * 1000000LL + (now.tv_nsec - up.tv_nsec) / 1000;
}

// The kernel counts a process's start in ticks of USER_HZ, a constant of
// its interface with programs: 100 on every architecture this builds for
// (x86-64, aarch64, as sysconf(_SC_CLK_TCK) says there).  Taken as such,
// it costs the loader no look-up of sysconf (text.h says why that counts).
enum { USER_HZ = 100 };

// Whether a process that started `start` ticks after the boot started
// no later than its record was written, as RecordProcessLives says.
static int StartedByRecord(unsigned long long start, long long seconds, long microseconds)
{
    long long boot = BootTime();
    if (boot < 0)
        return 1;
    long long started = boot + (long long)(start * 1000000ULL / USER_HZ);
    return started <= seconds * 1000000LL + microseconds + START_TOLERANCE;
}

int IsTerminalLine(const char *line)
{
    return StartsWith(line, "pts/") || StartsWith(line, "tty");
}

// A pseudo-terminal's number, from its line "pts/N".  Returns 0, or -1
// for any other line.
static int PtyNumber(const char *line, unsigned long *number)
{
    const char *p = line + 4;

    if (!StartsWith(line, "pts/") || *p < '0' || *p > '9')
        return -1;
    *number = ReadNumber(&p);
    return *p == 0 ? 0 : -1;
}

// The device of a terminal line and its owner, as /dev names them here.
static int LineDevice(const char *line, dev_t *device, uid_t *owner)
{
    char path[64];
    struct stat st;

    size_t n = CopyText(path, sizeof path, "/dev/");
    if (line[CopyText(path + n, sizeof path - n, line)] != 0 ||
        fstatat(AT_FDCWD, path, &st, 0) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    *device = st.st_rdev;
    *owner = st.st_uid;
    return 0;
}

// Whether a process may be the login of a line owned by `owner`: the
// owner's, or root's.  (A terminal of a devpts of another user's own, in
// a user namespace, has the number of one here, and is that user's.)
static int MayHold(pid_t pid, uid_t owner)
{
    uid_t uid;
    return ProcessOwner(pid, &uid) == 0 && (uid == owner || uid == 0);
}

// How far above the session leader the process that starts a session
// may be: a terminal program is the leader's parent; OpenSSH's process
// that keeps its privileges (and writes the record) its grandparent, the
// login user's own sshd process between them.
enum { STARTER_LEVELS = 2 };

// Whether pid is one of the STARTER_LEVELS processes above the lineage's
// process at index (none past the lineage's end).
static int StarterInLineage(pid_t pid, struct Lineage *lineage, int index)
{
    int level;

    for (level = 1; level <= STARTER_LEVELS && LineageReaches(lineage, index + level); level++)
        if (lineage->pid[index + level] == pid)
            return 1;
    return 0;
}

// Whether pid is the session leader given, or one of the STARTER_LEVELS
// processes above it: the lineage's next ones, where the leader is of
// the lineage (NULL: none) and the lineage goes on past them.
static int LeadsAsked(pid_t pid, pid_t leader, struct Lineage *lineage)
{
    struct ProcessStat stat;
    pid_t above = leader;
    int level;

    if (leader <= 0)
        return 0;
    if (pid == leader)
        return 1;
    if (lineage != NULL) {
        int index = LineageIndex(lineage, leader);
        if (StarterInLineage(pid, lineage, index))
            return 1;
        if (index < MAX_ANCESTORS && LineageReaches(lineage, index + STARTER_LEVELS))
            return 0;
    }
    for (level = 1; level <= STARTER_LEVELS && above > 1; level++) {
        if (ReadProcessStat(above, 0, &stat) != 0)
            return 0;
        if (stat.parent == pid)
            return 1;
        above = stat.parent;
    }
    return 0;
}

// A master descriptor of the pseudo-terminal numbered `number`: the
// descriptor of a multiplexer (/dev/ptmx, or the ptmx of a devpts), whose
// fdinfo names the terminal it made.
struct MasterLook {
    unsigned long number;
    int found;
};

static int IsMasterOf(const char *fd, const char *link, void *context)
{
    static const char key[] = "\ntty-index:\t";
    struct MasterLook *look = (struct MasterLook *)context;
    char path[96], info[256];

    if (!SameText(link, "/dev/ptmx") && !SameText(link, "/dev/pts/ptmx"))
        return 0;
    // "/proc/PID/fd/N" becomes "/proc/PID/fdinfo/N".  (By hand, for the
    // reason text.h gives.)
    size_t end, slash = 0;
    for (end = 0; fd[end] != 0; end++)
        if (fd[end] == '/')
            slash = end;
    if (end + 4 >= sizeof path)
        return 0;
    size_t n = CopyText(path, slash + 1, fd);
    n += CopyText(path + n, sizeof path - n, "info");
    CopyText(path + n, sizeof path - n, fd + slash);
    if (ReadSmallFile(path, info, sizeof info) <= 0)
        return 0;
    const char *p = info;
    while (*p != 0 && !StartsWith(p, key))
        p++;
    if (*p == 0)
        return 0;
    p += sizeof key - 1;
    look->found = *p >= '0' && *p <= '9' && ReadNumber(&p) == look->number && *p == '\n';
    return look->found;
}

// Whether pid is, by what the lineage read (NULL: none), one of the
// STARTER_LEVELS processes above the farthest of the lineage's processes
// on the line: above the session the line is the terminal of, which it
// started.  (Its descriptors, root's where OpenSSH's, need not be read.)
static int StartsLineSession(pid_t pid, dev_t device, struct Lineage *lineage)
{
    int on = -1, i;

    if (lineage == NULL)
        return 0;
    WholeLineage(lineage);
    for (i = 0; i < lineage->depth; i++)
        if (lineage->seen[i] && lineage->terminal[i] == device)
            on = i;
    return on >= 0 && StarterInLineage(pid, lineage, on);
}

// HoldsLine, for a process whose stat was read already (NULL: hidden).
// The session leader's rule comes first: a login's own record answers
// from what the search has read.
static inline int HoldsLineAs(pid_t pid, const struct ProcessStat *stat, const char *line,
                              pid_t leader, struct Lineage *lineage)
{
    dev_t device;
    uid_t owner;

    if (LeadsAsked(pid, leader, lineage))
        return 1;
    if (stat == NULL || LineDevice(line, &device, &owner) != 0 || !MayHold(pid, owner))
        return 0;
    if (stat->terminal == device || StartsLineSession(pid, device, lineage))
        return 1;
    struct MasterLook look = {0, 0};
    if (PtyNumber(line, &look.number) != 0)
        return 0;
    return EachDescriptor(pid, IsMasterOf, &look) == 0 && look.found;
}

int HoldsLine(pid_t pid, const char *line, pid_t leader)
{
    struct ProcessStat stat;
    int seen = ReadProcessStat(pid, 0, &stat) == 0;
    return HoldsLineAs(pid, seen ? &stat : NULL, line, leader, NULL);
}

int RecordProcessLives(pid_t pid, const char *line, long long seconds, long microseconds,
                       pid_t leader)
{
    struct ProcessStat stat;

    if (pid <= 0)
        return 0;
    // A process whose stat can be read lives; one gone, or hidden, is
    // asked by signal alone.
    int seen = ReadProcessStat(pid, STAT_START, &stat) == 0;
    if (!seen && !IsAlive(pid))
        return 0;
    if (seen && seconds > 0 && !StartedByRecord(stat.start, seconds, microseconds))
        return 0;
    return !IsTerminalLine(line) || HoldsLineAs(pid, seen ? &stat : NULL, line, leader, NULL);
}

int AncestorProcessLives(struct Lineage *lineage, int index, const char *line,
                         long long seconds, long microseconds, pid_t leader)
{
    struct ProcessStat stat;
    pid_t pid = lineage->pid[index];

    if (!lineage->seen[index])
        return RecordProcessLives(pid, line, seconds, microseconds, leader);
    memset(&stat, 0, sizeof stat);
    stat.terminal = lineage->terminal[index];
    stat.start = lineage->start[index];
    if (seconds > 0 && !StartedByRecord(stat.start, seconds, microseconds))
        return 0;
    return !IsTerminalLine(line) || HoldsLineAs(pid, &stat, line, leader, lineage);
}

void BeginLineage(pid_t pid, pid_t parent, struct Lineage *lineage)
{
    lineage->pid[0] = pid;
    lineage->seen[0] = 0;
    lineage->name[0][0] = 0;
    lineage->depth = 1;
    lineage->next = parent > 0 ? parent : 0;
}

// Reads the next ancestor.  The start is read with the name, for the
// records of the ancestors that the steps after the multiplexers' test.
static void ReadOn(struct Lineage *lineage)
{
    struct ProcessStat stat;
    int depth = lineage->depth;

    if (lineage->next <= 0 || depth >= MAX_ANCESTORS) {
        lineage->next = 0;
        return;
    }
    lineage->pid[depth] = lineage->next;
    lineage->seen[depth] = 0;
    lineage->depth++;
    lineage->next = 0;
    if (ReadProcessStat(lineage->pid[depth], STAT_NAME | STAT_START, &stat) != 0) {
        lineage->name[depth][0] = 0;
        return;
    }
    lineage->seen[depth] = 1;
    lineage->start[depth] = stat.start;
    lineage->terminal[depth] = stat.terminal;
    CopyText(lineage->name[depth], PROCESS_NAME_SIZE, stat.name);
    lineage->next = stat.parent > 0 ? stat.parent : 0;
}

void WholeLineage(struct Lineage *lineage)
{
    while (lineage->next > 0)
        ReadOn(lineage);
}

void Ancestors(pid_t pid, pid_t parent, struct Lineage *lineage)
{
    BeginLineage(pid, parent, lineage);
    WholeLineage(lineage);
}

int LineageReaches(struct Lineage *lineage, int index)
{
    while (index >= lineage->depth && lineage->next > 0)
        ReadOn(lineage);
    return index < lineage->depth;
}

int LineageIndex(struct Lineage *lineage, pid_t pid)
{
    int i;

    if (pid <= 0)
        return MAX_ANCESTORS;
    for (i = 0; i < lineage->depth; i++)
        if (lineage->pid[i] == pid)
            return i;
    if (lineage->next <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
        return MAX_ANCESTORS;
    for (; LineageReaches(lineage, i); i++)
        if (lineage->pid[i] == pid)
            return i;
    return MAX_ANCESTORS;
}
