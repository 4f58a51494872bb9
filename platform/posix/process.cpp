// Reads what /proc says of a process (a lineage and the records'
// processes' liveness are lineage.cpp's).  Every read is of one small
// file; a process that is gone, or that the caller may not see, has no
// facts, and each function says what it answers then.  The calling
// process's own are asked of the kernel and its terminal where they can
// be.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "growing.h"
#include "process.h"
#include "text.h"

void ProcPath(char path[48], pid_t pid, const char *name)
{
    size_t n = CopyText(path, 48, "/proc/");
    n += CopyNumber(path + n, 48 - n, (unsigned long)pid);
    path[n++] = '/';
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

// The stat file is "pid (name) state ppid pgrp session tty_nr tpgid ...".
// The name may hold blanks and parentheses, and the fields after it
// cannot: they are counted from the last ")", which is at most NAME_SPAN
// bytes past the pid's digits (" (", a name of at most 64 bytes, ")").
// The start (field 22) comes after nineteen fields from the state on,
// some of which may be negative; none is longer than 20 characters.
enum { NAME_SPAN = 66, STAT_SIZE = 512 };

// Reads the decimal number at p, a minus sign allowed, into *value and
// returns the field after it, or NULL where the field is no number
// followed by a blank.
static const char *StatNumber(const char *p, long *value)
{
    int negative = *p == '-';
    long n = 0;

    p += negative;
    if (*p < '0' || *p > '9')
        return NULL;
    for (; *p >= '0' && *p <= '9'; p++)
        n = n * 10 + (*p - '0');
    *value = negative ? -n : n;
    return *p == ' ' ? p + 1 : NULL;
}

// The name, between the first "(" and the last ")" (end), cut to fit.
// (By hand, for the reason text.h gives.)
static void CopyName(const char *text, const char *end, char name[PROCESS_NAME_SIZE])
{
    size_t n = 0;
    while (text < end && *text != '(')
        text++;
    for (text++; text + n < end && n + 1 < PROCESS_NAME_SIZE; n++)
        name[n] = text[n];
    name[n] = 0;
}

// The calling process's own facts without its stat file, whose first
// read costs a new process more than all of these calls: its parent from
// the kernel; its controlling terminal, the terminal's session (its own)
// and foreground group from the terminal itself, which /dev/tty opens;
// and without one (/dev/tty fails with ENXIO, as its device number makes
// sure of), its session from the kernel.  Returns 0, or -1 where the
// terminal does not tell (the stat file answers then).
static int OwnStat(struct ProcessStat *stat)
{
    struct stat st;
    unsigned int device;
    pid_t session, group;

    memset(stat, 0, sizeof *stat);
    stat->parent = getppid();
    stat->foreground = -1;
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENXIO || fstatat(AT_FDCWD, "/dev/tty", &st, 0) != 0 ||
            !S_ISCHR(st.st_mode) || st.st_rdev != makedev(5, 0))
            return -1;
        stat->leader = getsid(0);
        return 0;
    }
    int told = ioctl(fd, TIOCGDEV, &device) == 0 && ioctl(fd, TIOCGSID, &session) == 0 &&
               ioctl(fd, TIOCGPGRP, &group) == 0;
    close(fd);
    if (!told || session <= 0)
        return -1;
    stat->leader = session;
    stat->terminal = (dev_t)device;
    stat->foreground = group;
    return 0;
}

int ReadProcessStat(pid_t pid, int fields, struct ProcessStat *stat)
{
    if (pid == 0 && fields == 0 && OwnStat(stat) == 0)
        return 0;
    char other[48], text[STAT_SIZE];
    const char *path = "/proc/self/stat";
    long parent, group, session, terminal, foreground;
    unsigned long long start = 0;
    const char *p;

    if (pid != 0) {
        ProcPath(other, pid, "stat");
        path = other;
    }
    ssize_t length = ReadSmallFile(path, text, sizeof text);
    if (length <= 0)
        return -1;
    ssize_t end = 0;
    while (end < length && text[end] >= '0' && text[end] <= '9')
        end++;
    end = end + NAME_SPAN < length ? end + NAME_SPAN : length;
    for (p = text + end; p > text && *p != ')'; p--)
        ;
    if (p[0] != ')' || p[1] != ' ' || p[2] == 0 || p[3] != ' ')
        return -1;
    const char *nameEnd = p;
    p = StatNumber(p + 4, &parent);
    p = p != NULL ? StatNumber(p, &group) : NULL;
    p = p != NULL ? StatNumber(p, &session) : NULL;
    p = p != NULL ? StatNumber(p, &terminal) : NULL;
    p = p != NULL ? StatNumber(p, &foreground) : NULL;
    if (p == NULL)
        return -1;
    if (fields & STAT_START) {
        for (int field = 9; p != NULL && field < 22; field++) {
            while (*p != ' ' && *p != 0)
                p++;
            p = *p == ' ' ? p + 1 : NULL;
        }
        if (p == NULL || *p < '0' || *p > '9')
            return -1;
        for (; *p >= '0' && *p <= '9'; p++)
            start = start * 10 + (unsigned long long)(*p - '0');
    }
    stat->name[0] = 0;
    if (fields & STAT_NAME)
        CopyName(text, nameEnd, stat->name);
    stat->parent = (pid_t)parent;
    stat->leader = (pid_t)session;
    stat->terminal = (dev_t)terminal;
    stat->foreground = (pid_t)foreground;
    stat->start = start;
    return 0;
}

// The session of a process known to be there (one /proc lists).
static unsigned long ReadSession(pid_t pid)
{
    char path[48], text[24];

    ProcPath(path, pid, "sessionid");
    if (ReadSmallFile(path, text, sizeof text) <= 0)
        return NO_SESSION;
    const char *p = text;
    return ReadNumber(&p);
}

// A record's process is mostly long gone: a signal says so for a tenth of
// the cost of looking it up in /proc.
unsigned long SessionOf(pid_t pid)
{
    if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH)
        return NO_SESSION;
    return ReadSession(pid);
}

int IsAlive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Pseudo-terminals are majors 136 to 143, 256 to a major.
int PseudoTerminalNumber(dev_t device, unsigned long *number)
{
    unsigned int major = major(device);
    if (major < 136 || major > 143)
        return -1;
    *number = (major - 136) * 256UL + minor(device);
    return 0;
}

// Any terminal but a pseudo-terminal is named by the kernel in its
// device's uevent.
int TerminalLine(dev_t terminal, char *line, size_t size)
{
    unsigned int major = major(terminal), minor = minor(terminal);
    char path[64], uevent[512];
    unsigned long number;

    if (PseudoTerminalNumber(terminal, &number) == 0) {
        size_t n = CopyText(line, size, "pts/");
        CopyNumber(line + n, size - n, number);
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
    struct ProcessStat stat;

    if (ReadProcessStat(pid, 0, &stat) != 0 || stat.terminal != terminal || stat.foreground <= 0)
        return -1;
    *group = stat.foreground;
    return 0;
}

ssize_t ProcessArguments(pid_t pid, char *buffer, size_t size)
{
    char path[48];
    ProcPath(path, pid, "cmdline");
    return ReadSmallFile(path, buffer, size);
}

// The most of a process's environment that is read.
enum { ENVIRONMENT_MOST = 64 * 1024 };

// Whether the entry "NAME=VALUE" sets one of the names.
static int EntrySets(const char *entry, const char *const *names, int count)
{
    int i;
    for (i = 0; i < count; i++) {
        const char *name = names[i];
        size_t n = 0;
        while (name[n] != 0 && entry[n] == name[n])
            n++;
        if (name[n] == 0 && entry[n] == '=')
            return 1;
    }
    return 0;
}

char *const *CallerEnvironment(void)
{
    return environ;
}

int SetsVariable(pid_t pid, const char *const *names, int count)
{
    char path[48];

    ProcPath(path, pid, "environ");
    char *text = (char *)malloc(ENVIRONMENT_MOST);
    ssize_t length = text == NULL ? -1 : ReadSmallFile(path, text, ENVIRONMENT_MOST);
    int sets = length < 0 || length == ENVIRONMENT_MOST - 1 ? -1 : 0;
    const char *p = text, *end = text + (length > 0 ? length : 0);
    for (; sets <= 0 && p < end; p += strlen(p) + 1)
        if (EntrySets(p, names, count))
            sets = 1;
    free(text);
    return sets;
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
    struct Growing pids;
    int failed;
};

static int AddProcess(pid_t pid, void *context)
{
    struct ProcessList *list = (struct ProcessList *)context;
    if (list->session != NO_SESSION && ReadSession(pid) != list->session)
        return 0;
    pid_t *slot = (pid_t *)Grow(&list->pids);
    if (slot == NULL) {
        list->failed = 1;
        return 1;
    }
    *slot = pid;
    return 0;
}

// The processes listed (those of one session, or all), in ascending
// order; /proc lists them so already.
static long ListSome(unsigned long session, pid_t **pids)
{
    struct ProcessList list = {session, {NULL, 0, 0, sizeof(pid_t)}, 0};
    size_t i;

    if (EachProcess(AddProcess, &list) != 0 || list.failed) {
        free(list.pids.items);
        return -1;
    }
    pid_t *all = (pid_t *)list.pids.items;
    for (i = 1; i < list.pids.count && all[i - 1] < all[i]; i++)
        ;
    if (i < list.pids.count)
        qsort(all, list.pids.count, sizeof *all, ComparePids);
    *pids = all;
    return (long)list.pids.count;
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

size_t SessionTerminals(unsigned long session, dev_t *terminals, pid_t *leaders, size_t most)
{
    pid_t *members = NULL;
    struct ProcessStat stat;
    size_t count = 0, i, j;

    long n = SessionMembers(session, &members);
    for (i = 0; i < (size_t)(n > 0 ? n : 0) && count < most; i++) {
        if (ReadProcessStat(members[i], 0, &stat) != 0 || stat.terminal == 0)
            continue;
        for (j = 0; j < count && terminals[j] != stat.terminal; j++)
            ;
        if (j == count) {
            leaders[count] = stat.leader;
            terminals[count++] = stat.terminal;
        }
    }
    free(members);
    return count;
}

// Hands visit the descriptor NAME of the folder PATH (/proc/PID/fd) with
// what it links to; a descriptor closed meanwhile is passed over (0).
static int VisitDescriptor(const char *path, const char *name, DescriptorVisitor visit,
                           void *context)
{
    char fd[80], link[128];

    size_t n = CopyText(fd, sizeof fd, path);
    n += CopyText(fd + n, sizeof fd - n, "/");
    CopyText(fd + n, sizeof fd - n, name);
    ssize_t length = readlink(fd, link, sizeof link - 1);
    if (length <= 0)
        return 0;
    link[length] = 0;
    return visit(fd, link, context);
}

int EachDescriptor(pid_t pid, DescriptorVisitor visit, void *context)
{
    char path[48];
    struct dirent *entry;

    ProcPath(path, pid, "fd");
    DIR *dir = opendir(path);
    if (dir == NULL)
        return -1;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (VisitDescriptor(path, entry->d_name, visit, context) != 0)
            break;
    }
    closedir(dir);
    return 0;
}

static int CompareDescending(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? 1 : x > y ? -1 : 0;
}

// The numbers of a process's descriptors, in *numbers (to be freed).
// Returns 0, or -1.
static int DescriptorNumbers(const char *path, struct Growing *numbers)
{
    struct dirent *entry;
    int failed = 0;

    DIR *dir = opendir(path);
    if (dir == NULL)
        return -1;
    while (!failed && (entry = readdir(dir)) != NULL) {
        const char *p = entry->d_name;
        if (*p < '0' || *p > '9')
            continue;
        int *slot = (int *)Grow(numbers);
        if (slot == NULL)
            failed = 1;
        else
            *slot = (int)ReadNumber(&p);
    }
    closedir(dir);
    return failed ? -1 : 0;
}

int EachNewestDescriptor(pid_t pid, DescriptorVisitor visit, void *context)
{
    char path[48], name[24];
    struct Growing numbers = {NULL, 0, 0, sizeof(int)};
    size_t i;

    ProcPath(path, pid, "fd");
    if (DescriptorNumbers(path, &numbers) != 0) {
        free(numbers.items);
        return -1;
    }
    const int *number = (const int *)numbers.items;
    if (numbers.count > 1)
        qsort(numbers.items, numbers.count, sizeof *number, CompareDescending);
    for (i = 0; i < numbers.count; i++) {
        CopyNumber(name, sizeof name, (unsigned long)number[i]);
        if (VisitDescriptor(path, name, visit, context) != 0)
            break;
    }
    free(numbers.items);
    return 0;
}

// How many of the lowest descriptors one poll looks at.
enum { POLLED_DESCRIPTORS = 16 };

int SpareDescriptors(int count)
{
    struct pollfd polled[POLLED_DESCRIPTORS];
    int fds[16];
    int n, i;

    if (count > (int)(sizeof fds / sizeof *fds))
        return 0;
    // A descriptor that is not open polls as POLLNVAL: one call counts
    // the free ones among the lowest.  It fails where the limit on
    // descriptors is below as many, so that every one it counts is
    // below the limit.
    for (i = 0; i < POLLED_DESCRIPTORS; i++) {
        polled[i].fd = i;
        polled[i].events = 0;
    }
    if (poll(polled, POLLED_DESCRIPTORS, 0) >= 0) {
        int spare = 0;
        for (i = 0; i < POLLED_DESCRIPTORS; i++)
            spare += (polled[i].revents & POLLNVAL) != 0;
        if (spare >= count)
            return 1;
    }
    // Else as many are taken: one opened, the rest duplicated from it.
    for (n = 0; n < count; n++)
        if ((fds[n] = n == 0 ? open("/", O_PATH | O_CLOEXEC)
                             : fcntl(fds[0], F_DUPFD_CLOEXEC, 0)) < 0)
            break;
    for (i = 0; i < n; i++)
        close(fds[i]);
    return n == count;
}

struct TerminalLook {
    const char *path;
    int found;
};

static int LeadsTo(const char *fd, const char *link, void *context)
{
    struct TerminalLook *look = (struct TerminalLook *)context;
    (void)fd;
    look->found = SameText(link, look->path);
    return look->found;
}

int HoldsTerminal(pid_t pid, const char *line)
{
    char path[64];

    size_t n = CopyText(path, sizeof path, "/dev/");
    if (line[CopyText(path + n, sizeof path - n, line)] != 0)
        return 0;
    struct TerminalLook look = {path, 0};
    return EachDescriptor(pid, LeadsTo, &look) == 0 && look.found;
}

// A network namespace, as the kernel names it to /proc/PID/ns/net.
struct Namespace {
    dev_t device;
    ino_t inode;
};

// The network namespace of a process (pid 0: the calling process's own).
// Returns 0, or -1 when it cannot be read (gone, another user's).
static int NetworkNamespace(pid_t pid, struct Namespace *ns)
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

static int SameNamespace(const struct Namespace *a, const struct Namespace *b)
{
    return a->device == b->device && a->inode == b->inode;
}

int SameNetwork(pid_t pid)
{
    struct Namespace mine, its;

    if (NetworkNamespace(0, &mine) != 0 || NetworkNamespace(pid, &its) != 0)
        return -1;
    return SameNamespace(&mine, &its);
}
