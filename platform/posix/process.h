// What /proc says of one process: its parent, its controlling terminal,
// its name, program and arguments, its start, its session and audit
// login session, its network namespace, whether it lives (and whether it
// can be a login record's, holding the record's line), and the line and
// last input of a terminal (process.cpp); a process's lineage, read as
// far as asked, and the liveness of a record's process (lineage.cpp).
// Host-facing; asked by the login search and the steps beside it.
#ifndef ROVANDEL_PROCESS_H
#define ROVANDEL_PROCESS_H

#include <stddef.h>
#include <sys/types.h>

enum { MAX_ANCESTORS = 64 };

// A process's name as the kernel keeps it (at most 15 bytes), zero-ended.
enum { PROCESS_NAME_SIZE = 16 };

// No audit login session.
static const unsigned long NO_SESSION = 4294967295UL;

// "/proc/PID/NAME".
void ProcPath(char path[48], pid_t pid, const char *name);

// Reads at most size - 1 bytes of a file, zero-ended; their number or -1.
ssize_t ReadSmallFile(const char *path, char *buffer, size_t size);

// What a process's stat file says, the fields the search uses.
struct ProcessStat {
    pid_t parent;
    pid_t leader;             // its session's leader (the session's id)
    dev_t terminal;           // its controlling terminal, 0 for none
    pid_t foreground;         // that terminal's foreground group, -1 for none
    unsigned long long start; // when it started, in clock ticks since the boot
    char name[PROCESS_NAME_SIZE];
};

// The fields that cost more to read, where a caller asks for them: the
// name, and the start (thirteen fields further on).  Those not asked for
// are left empty (the name) or 0 (the start).
enum { STAT_NAME = 1, STAT_START = 2 };

// Reads the stat file of a process (0: the calling one) into *stat, in
// one parse: the parent, the session's leader, the terminal and its
// foreground group always, and the fields named in `fields`.  A caller
// that needs several fields reads the file once.  The calling process's
// four are asked of the kernel and its terminal instead, where no other
// field is asked for.  Returns 0, or -1 when it is gone or hidden.
int ReadProcessStat(pid_t pid, int fields, struct ProcessStat *stat);

// A process's audit login session; NO_SESSION when it has none, or when
// the process is gone.
unsigned long SessionOf(pid_t pid);

// Whether the process lives: it may be signalled, or exists but is
// another user's.
int IsAlive(pid_t pid);

// How much later than its record a record's process may seem to have
// started, in microseconds: the record's writer and the kernel read the
// clock apart, and it may be adjusted between.
enum { START_TOLERANCE = 5 * 1000 * 1000 };

// Whether a login record's process (pid, in a record of the line written
// at seconds:microseconds) lives and is the record's: it lives and
// started no later than the record was written (with the tolerance
// above), and, for a terminal line, holds the line (HoldsLine).  A
// process that started later has taken the pid of the record's, which is
// gone; one that no longer holds its line has left it, and the line may
// be another login's now.  A record without a time (0), and a process
// that lives but whose start cannot be read (another user's, where /proc
// hides them), are tested for life alone, and for the line.  leader is
// the session leader of the process whose login is sought (0: none).
// Every step that tests a record's process asks here.
int RecordProcessLives(pid_t pid, const char *line, long long seconds, long microseconds,
                       pid_t leader);

// Whether a zero-ended line is a terminal's ("pts/N", "ttyN"), as
// against a display's (":N") or a label.
int IsTerminalLine(const char *line);

// Whether a process holds a terminal line as a login does: it is the
// session leader given (that of the process whose login is sought; 0:
// none), or its parent or grandparent (what starts the session: a
// terminal program's process; OpenSSH's privileged process, above the
// login user's own); or, being the line's owner's process or root's,
// it has the line as its controlling terminal, or holds the
// pseudo-terminal's master (the line's tty-index in the descriptor's
// fdinfo, where that can be read).  No other user's process is any of
// these on a user's line, and a process /proc hides is only the first
// two.
int HoldsLine(pid_t pid, const char *line, pid_t leader);

// A process and its ancestors, nearest first, read only as far as the
// steps ask: a lineage begins with its process alone, and an ancestor's
// stat file is read the first time a step asks for it or for one past
// it.  It holds the ancestors' names (the process's own is left empty),
// and what their stat files said when read: seen is 1 where one was read
// (never for the process itself), with the start and the controlling
// terminal.  next is the ancestor to be read next, 0 once the lineage is
// whole: pid 1, or a stat file that cannot be read, or MAX_ANCESTORS
// reached.
struct Lineage {
    int depth;
    pid_t next;
    pid_t pid[MAX_ANCESTORS];
    char name[MAX_ANCESTORS][PROCESS_NAME_SIZE];
    int seen[MAX_ANCESTORS];
    unsigned long long start[MAX_ANCESTORS];
    dev_t terminal[MAX_ANCESTORS];
};

// Begins the lineage of pid (its parent parent), reading nothing yet.
void BeginLineage(pid_t pid, pid_t parent, struct Lineage *lineage);

// The whole lineage of pid, read now.
void Ancestors(pid_t pid, pid_t parent, struct Lineage *lineage);

// Reads the rest of a lineage.
void WholeLineage(struct Lineage *lineage);

// Whether the lineage goes as far as index, reading on to it.
int LineageReaches(struct Lineage *lineage, int index);

// How near an ancestor pid is (0: the lineage's process), reading on as
// far as that takes, or MAX_ANCESTORS when it is none.  A process that is
// gone is none, and is no reason to read on: most records' are gone.
int LineageIndex(struct Lineage *lineage, pid_t pid);

// RecordProcessLives for the lineage's process at index (which it
// reaches): where its stat was read with the lineage, neither it nor the
// leader's (where the leader is of the lineage) is read again.
int AncestorProcessLives(struct Lineage *lineage, int index, const char *line,
                         long long seconds, long microseconds, pid_t leader);

// The number N of a pseudo-terminal, /dev/pts/N.  Returns 0, or -1 for
// any other device.
int PseudoTerminalNumber(dev_t device, unsigned long *number);

// The name of a terminal device as login records have it: "pts/N" for a
// pseudo-terminal, any other by the kernel's name.  size is at least 2.
// Returns 0, or -1 when it has none.
int TerminalLine(dev_t terminal, char *line, size_t size);

// Whether "/dev/LINE" is the terminal device.
int IsTerminal(const char *line, dev_t terminal);

// When the terminal last had input, in seconds (its device's access
// time, which the kernel keeps to a few seconds).  Returns 0, or -1.
int TerminalInput(dev_t terminal, long long *seconds);

// The foreground process group of a process's controlling terminal,
// when that is the terminal given.  Returns 0, or -1.
int TerminalGroup(pid_t pid, dev_t terminal, pid_t *group);

// The arguments a process was started with (/proc/PID/cmdline, each
// zero-ended), at most size - 1 bytes of them in buffer.  Returns their
// length, or -1 when they cannot be read.
ssize_t ProcessArguments(pid_t pid, char *buffer, size_t size);

// The calling process's environment ("NAME=VALUE" entries, NULL-ended),
// read with no system call.
char *const *CallerEnvironment(void);

// Whether another process's environment sets any of the variables named,
// whatever their value: 1, 0, or -1 when it cannot be read whole (another
// user's, gone, longer than the most read).
int SetsVariable(pid_t pid, const char *const *names, int count);

// The program a process runs (the link /proc/PID/exe), zero-ended in
// path.  Returns 0, or -1 when it cannot be read.
int ProcessProgram(pid_t pid, char *path, size_t size);

// The processes of an audit session, in one pass over /proc, in
// ascending order, in *members (to be freed).  Returns their number, or
// -1 when /proc cannot be listed or there is no memory for the list.
long SessionMembers(unsigned long session, pid_t **members);

// The processes of /proc (names only), in ascending order, in *pids (to
// be freed).  Returns their number, or -1 as above.
long ListProcesses(pid_t **pids);

// Whether /proc hides other users' processes from the caller (mounted
// hidepid=1, 2 or invisible): process 1 of its namespace, which is always
// there, cannot be seen.
int ProcessesHidden(void);

// The controlling terminals of the audit session's processes that can be
// seen, each once, at most `most` of them, each with the session leader
// of the first process seen on it in leaders; their number.
size_t SessionTerminals(unsigned long session, dev_t *terminals, pid_t *leaders, size_t most);

// The owner of a process (the owner of /proc/PID).  Returns 0, or -1
// when it is gone or hidden.
int ProcessOwner(pid_t pid, uid_t *owner);

// Whether a process is in the caller's network namespace (the same
// /proc/PID/ns/net as /proc/self/ns/net): 1, 0 when it is in another,
// -1 when that cannot be read (gone, another user's).
int SameNetwork(pid_t pid);

// Hands each process of /proc to visit, in the order listed, until visit
// returns non-zero.  Returns 0, or -1 when /proc cannot be listed.
typedef int (*ProcessVisitor)(pid_t pid, void *context);
int EachProcess(ProcessVisitor visit, void *context);

// Hands each descriptor of a process ("/proc/PID/fd/N", and the link it
// reads as) to visit, until visit returns non-zero.  Returns 0, or -1
// when they cannot be listed (the process is gone, or another user's).
typedef int (*DescriptorVisitor)(const char *fd, const char *link, void *context);
int EachDescriptor(pid_t pid, DescriptorVisitor visit, void *context);

// As EachDescriptor, the highest-numbered first: a process's newest
// descriptors, where a connection it made after opening its terminal
// is, are looked at before the terminal's.  Returns as EachDescriptor,
// and -1 with no memory for the list.
int EachNewestDescriptor(pid_t pid, DescriptorVisitor visit, void *context);

// Whether the calling process can open `count` more descriptors now.
int SpareDescriptors(int count);

// Whether a process holds the terminal "/dev/LINE" open.
int HoldsTerminal(pid_t pid, const char *line);

// Whether a sorted list (of any length) holds pid.
int ListHolds(const pid_t *list, size_t count, pid_t pid);

#endif
