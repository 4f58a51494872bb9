// Reads what /proc says of a process.  Every read is of one small file;
// a process that is gone, or that the caller may not see, has no facts,
// and each function says what it answers then.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "login.h"
#include "process.h"

unsigned long ReadNumber(const char **p)
{
    unsigned long n = 0;
    for (; **p >= '0' && **p <= '9'; ++*p)
        n = n * 10 + (unsigned long)(**p - '0');
    if (**p == ' ')
        ++*p;
    return n;
}

void ProcPath(char path[48], pid_t pid, const char *name)
{
    size_t n = CopyText(path, 48, "/proc/");
    n += CopyNumber(path + n, 48 - n, (unsigned long)pid);
    n += CopyText(path + n, 48 - n, "/");
    CopyText(path + n, 48 - n, name);
}

ssize_t ReadSmallFile(const char *path, char *buffer, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, buffer, size - 1);
    close(fd);
    if (length < 0)
        return -1;
    buffer[length] = 0;
    return length;
}

// The stat file is "pid (name) state ppid pgrp session tty_nr ...".  The
// name may hold blanks and parentheses, and the fields after it cannot:
// they are counted from the last ")", which is within NAME_END bytes (a
// pid is at most 7 digits, a name at most 64 bytes).  Returns the state's
// field, or NULL.
enum { NAME_END = 80 };
static const char *StatFields(const char *stat, ssize_t length)
{
    const char *p;
    if (length <= 0)
        return NULL;
    ssize_t end = length < (ssize_t)NAME_END ? length : (ssize_t)NAME_END;
    for (p = stat + end; p > stat && *p != ')'; p--)
        ;
    if (p[0] != ')' || p[1] != ' ' || p[2] == 0 || p[3] != ' ')
        return NULL;
    return p + 2;
}

// Only the stat file's start is read: the name is at most 64 bytes and
// every field after it up to tty_nr is a short number.
int ReadNamedStat(const char *path, pid_t *parent, dev_t *terminal, char *name)
{
    char stat[128];

    const char *p = StatFields(stat, ReadSmallFile(path, stat, sizeof stat));
    if (p == NULL)
        return -1;
    if (name != NULL) {
        // (By hand: a library function's first call costs the loader a
        // look-up at every start.)
        const char *start = stat, *end = p - 2;
        size_t n = 0;
        while (start < end && *start != '(')
            start++;
        for (start++; start + n < end && n + 1 < PROCESS_NAME_SIZE; n++)
            name[n] = start[n];
        name[n] = 0;
    }
    p += 2;
    *parent = (pid_t)ReadNumber(&p);
    ReadNumber(&p); // process group
    ReadNumber(&p); // session
    *terminal = (dev_t)ReadNumber(&p);
    return 0;
}

int ReadStat(const char *path, pid_t *parent, dev_t *terminal)
{
    return ReadNamedStat(path, parent, terminal, NULL);
}

// Field 22, the start, comes after nineteen fields from the state on,
// some of which may be negative; none is longer than 20 characters.
int StartOf(pid_t pid, unsigned long long *ticks)
{
    char path[48], stat[512];
    int field;

    ProcPath(path, pid, "stat");
    const char *p = StatFields(stat, ReadSmallFile(path, stat, sizeof stat));
    if (p == NULL)
        return -1;
    for (field = 3; field < 22; field++) {
        while (*p != ' ' && *p != 0)
            p++;
        if (*p++ != ' ')
            return -1;
    }
    if (*p < '0' || *p > '9')
        return -1;
    *ticks = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        *ticks = *ticks * 10 + (unsigned long long)(*p - '0');
    return 0;
}

unsigned long SessionOf(pid_t pid)
{
    char path[48], text[24];

    ProcPath(path, pid, "sessionid");
    if (ReadSmallFile(path, text, sizeof text) <= 0)
        return NO_SESSION;
    const char *p = text;
    return ReadNumber(&p);
}

int IsAlive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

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
// it costs the loader no look-up of sysconf at every start.
enum { USER_HZ = 100 };

int RecordProcessLives(pid_t pid, long long seconds, long microseconds)
{
    unsigned long long ticks;

    if (pid <= 0)
        return 0;
    // A process whose stat can be read lives; one gone, or hidden, is
    // asked by signal alone.
    if (seconds <= 0 || StartOf(pid, &ticks) != 0)
        return IsAlive(pid);
    long long boot = BootTime();
    if (boot < 0)
        return 1;
    long long started = boot + (long long)(ticks * 1000000ULL / USER_HZ);
    return started <= seconds * 1000000LL + microseconds + START_TOLERANCE;
}

void Ancestors(pid_t pid, pid_t parent, struct Lineage *lineage)
{
    char path[48];
    dev_t terminal;
    int depth = 0;

    lineage->pid[depth] = pid;
    lineage->name[depth++][0] = 0;
    while (parent > 0 && depth < MAX_ANCESTORS) {
        lineage->pid[depth] = parent;
        ProcPath(path, parent, "stat");
        if (ReadNamedStat(path, &parent, &terminal, lineage->name[depth]) != 0) {
            lineage->name[depth++][0] = 0;
            break;
        }
        depth++;
    }
    lineage->depth = depth;
}

int Kinship(pid_t pid, const pid_t *lineage, int depth)
{
    int i;
    for (i = 0; i < depth; i++)
        if (lineage[i] == pid)
            return i;
    return MAX_ANCESTORS;
}

// Pseudo-terminals are majors 136 to 143; any other terminal is named by
// the kernel in its device's uevent.
int TerminalLine(dev_t terminal, char *line, size_t size)
{
    unsigned int major = major(terminal), minor = minor(terminal);
    char path[64], uevent[512];

    if (major >= 136 && major <= 143) {
        size_t n = CopyText(line, size, "pts/");
        CopyNumber(line + n, size - n, (major - 136) * 256UL + minor);
        return 0;
    }
    size_t n = CopyText(path, sizeof path, "/sys/dev/char/");
    n += CopyNumber(path + n, sizeof path - n, major);
    n += CopyText(path + n, sizeof path - n, ":");
    n += CopyNumber(path + n, sizeof path - n, minor);
    CopyText(path + n, sizeof path - n, "/uevent");
    if (ReadSmallFile(path, uevent, sizeof uevent) <= 0)
        return -1;
    const char *name = strncmp(uevent, "DEVNAME=", 8) == 0 ? uevent : strstr(uevent, "\nDEVNAME=");
    if (name == NULL)
        return -1;
    name = strchr(name, '=') + 1;
    for (n = 0; name[n] != 0 && name[n] != '\n' && n + 1 < size; n++)
        line[n] = name[n];
    line[n] = 0;
    return n > 0 && name[n] == '\n' ? 0 : -1;
}

int IsTerminal(const char *line, dev_t terminal)
{
    char path[64];
    struct stat st;

    size_t n = CopyText(path, sizeof path, "/dev/");
    CopyText(path + n, sizeof path - n, line);
    return fstatat(AT_FDCWD, path, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal;
}

int TerminalInput(dev_t terminal, long long *seconds)
{
    char line[32], path[48];
    struct stat st;

    if (terminal == 0 || TerminalLine(terminal, line, sizeof line) != 0)
        return -1;
    size_t n = CopyText(path, sizeof path, "/dev/");
    CopyText(path + n, sizeof path - n, line);
    if (fstatat(AT_FDCWD, path, &st, 0) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != terminal)
        return -1;
    *seconds = (long long)st.st_atim.tv_sec;
    return 0;
}

int TerminalGroup(pid_t pid, dev_t terminal, pid_t *group)
{
    char path[48], stat[128];

    ProcPath(path, pid, "stat");
    ssize_t length = ReadSmallFile(path, stat, sizeof stat);
    if (length <= 0)
        return -1;
    const char *p;
    for (p = stat + length; p > stat && *p != ')'; p--)
        ;
    if (p[0] != ')' || p[1] != ' ' || p[2] == 0 || p[3] != ' ')
        return -1;
    p += 4;
    ReadNumber(&p); // parent
    ReadNumber(&p); // process group
    ReadNumber(&p); // session
    if ((dev_t)ReadNumber(&p) != terminal || *p < '1' || *p > '9')
        return -1;
    *group = (pid_t)ReadNumber(&p);
    return 0;
}

ssize_t ProcessArguments(pid_t pid, char *buffer, size_t size)
{
    char path[48];
    ProcPath(path, pid, "cmdline");
    return ReadSmallFile(path, buffer, size);
}

int ProcessProgram(pid_t pid, char *path, size_t size)
{
    char link[48];

    ProcPath(link, pid, "exe");
    ssize_t length = readlink(link, path, size - 1);
    if (length <= 0)
        return -1;
    path[length] = 0;
    return 0;
}

static int ComparePids(const void *a, const void *b)
{
    pid_t x = *(const pid_t *)a, y = *(const pid_t *)b;
    return (x > y) - (x < y);
}

int ListHolds(const pid_t *list, size_t count, pid_t pid)
{
    return count > 0 && bsearch(&pid, list, count, sizeof pid, ComparePids) != NULL;
}

int ProcessOwner(pid_t pid, uid_t *owner)
{
    char path[48];
    struct stat st;

    ProcPath(path, pid, "");
    if (fstatat(AT_FDCWD, path, &st, 0) != 0)
        return -1;
    *owner = st.st_uid;
    return 0;
}

int EachProcess(ProcessVisitor visit, void *context)
{
    struct dirent *entry;

    DIR *proc = opendir("/proc");
    if (proc == NULL)
        return -1;
    while ((entry = readdir(proc)) != NULL) {
        const char *p = entry->d_name;
        if (*p < '1' || *p > '9')
            continue;
        pid_t pid = (pid_t)ReadNumber(&p);
        if (*p == 0 && visit(pid, context) != 0)
            break;
    }
    closedir(proc);
    return 0;
}

// A list of processes that grows as /proc is listed.
struct ProcessList {
    unsigned long session; // the audit session asked for, or NO_SESSION: all
    size_t count, capacity;
    pid_t *all;
    int failed;
};

static int AddProcess(pid_t pid, void *context)
{
    struct ProcessList *list = (struct ProcessList *)context;
    if (list->session != NO_SESSION && SessionOf(pid) != list->session)
        return 0;
    if (list->count == list->capacity) {
        size_t capacity = list->capacity == 0 ? 64 : 2 * list->capacity;
        pid_t *more = (pid_t *)realloc(list->all, capacity * sizeof *more);
        if (more == NULL) {
            list->failed = 1;
            return 1;
        }
        list->all = more;
        list->capacity = capacity;
    }
    list->all[list->count++] = pid;
    return 0;
}

// The processes listed (those of one session, or all), in ascending
// order; /proc lists them so already.
static long ListSome(unsigned long session, pid_t **pids)
{
    struct ProcessList list = {session, 0, 0, NULL, 0};
    size_t i;

    if (EachProcess(AddProcess, &list) != 0 || list.failed) {
        free(list.all);
        return -1;
    }
    for (i = 1; i < list.count && list.all[i - 1] < list.all[i]; i++)
        ;
    if (i < list.count)
        qsort(list.all, list.count, sizeof *list.all, ComparePids);
    *pids = list.all;
    return (long)list.count;
}

long SessionMembers(unsigned long session, pid_t **members)
{
    return ListSome(session, members);
}

long ListProcesses(pid_t **pids)
{
    return ListSome(NO_SESSION, pids);
}

int ProcessesHidden(void)
{
    struct stat st;
    return fstatat(AT_FDCWD, "/proc/1/stat", &st, 0) != 0;
}

size_t SessionTerminals(unsigned long session, dev_t *terminals, size_t most)
{
    pid_t *members = NULL, parent;
    char path[48];
    dev_t terminal;
    size_t count = 0, i, j;

    long n = SessionMembers(session, &members);
    for (i = 0; i < (size_t)(n > 0 ? n : 0) && count < most; i++) {
        ProcPath(path, members[i], "stat");
        if (ReadStat(path, &parent, &terminal) != 0 || terminal == 0)
            continue;
        for (j = 0; j < count && terminals[j] != terminal; j++)
            ;
        if (j == count)
            terminals[count++] = terminal;
    }
    free(members);
    return count;
}

int EachDescriptor(pid_t pid, DescriptorVisitor visit, void *context)
{
    char path[48], fd[80], link[128];
    struct dirent *entry;

    ProcPath(path, pid, "fd");
    DIR *dir = opendir(path);
    if (dir == NULL)
        return -1;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        size_t n = CopyText(fd, sizeof fd, path);
        n += CopyText(fd + n, sizeof fd - n, "/");
        CopyText(fd + n, sizeof fd - n, entry->d_name);
        ssize_t length = readlink(fd, link, sizeof link - 1);
        if (length <= 0)
            continue;
        link[length] = 0;
        if (visit(fd, link, context) != 0)
            break;
    }
    closedir(dir);
    return 0;
}

int NetworkNamespace(pid_t pid, struct Namespace *ns)
{
    char path[48];
    struct stat st;

    if (pid == 0)
        CopyText(path, sizeof path, "/proc/self/ns/net");
    else
        ProcPath(path, pid, "ns/net");
    if (fstatat(AT_FDCWD, path, &st, 0) != 0)
        return -1;
    ns->device = st.st_dev;
    ns->inode = st.st_ino;
    return 0;
}

int SameNamespace(const struct Namespace *a, const struct Namespace *b)
{
    return a->device == b->device && a->inode == b->inode;
}
