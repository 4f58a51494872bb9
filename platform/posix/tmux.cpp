// Asks a tmux server for its clients and the sessions showing a pane, as
// tmux's own "list-clients" and "list-panes -a" print them with formats
// of ours.  The server's own program is run (/proc/SERVER/exe: the
// version that speaks its protocol, even where the file was replaced
// since), only where that program is named tmux, by posix_spawn, never
// a shell; with an empty environment, so
// that nothing of the caller's (TMUX, TMUX_TMPDIR, a configuration)
// steers it; standard input and error on /dev/null, its output through
// a pipe of ours, both close-on-exec.  It is given a second, then killed;
// only that child is waited for, and the caller's signal handling is
// left as it is (the child gets SIGPIPE and SIGCHLD at their defaults).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "growing.h"
#include "process.h"
#include "text.h"
#include "tmux.h"

// How long the server is given to answer, and the most of its answer
// that is read.
enum { ANSWER_MS = 1000, ANSWER_MOST = 4 * 1024 * 1024 };

static const char CLIENTS_FORMAT[] =
    "c #{client_pid} #{client_readonly} #{client_activity} #{session_id}";
static const char PANES_FORMAT[] = "p #{pane_pid} #{session_id}";

// A decimal number at *p, at least one digit; moves *p past it.
static int ReadDecimal(const char **p, const char *end, unsigned long long *value)
{
    const char *s = *p;
    *value = 0;
    while (s < end && *s >= '0' && *s <= '9' && *value < 1000000000000000000ULL)
        *value = *value * 10 + (unsigned long long)(*s++ - '0');
    if (s == *p)
        return -1;
    *p = s;
    return 0;
}

// " N", " $N" (with dollar set): one field of a line.
static int ReadField(const char **p, const char *end, int dollar, unsigned long long *value)
{
    if (*p >= end || **p != ' ')
        return -1;
    (*p)++;
    if (dollar && (*p >= end || *(*p)++ != '$'))
        return -1;
    return ReadDecimal(p, end, value);
}

// The sessions showing the pane: every "p" line naming its process.
static int PaneSessions(const char *p, const char *end, pid_t pane, struct Growing *sessions)
{
    unsigned long long pid, session;

    while (p < end) {
        const char *line = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (line == NULL)
            line = end;
        if (*p == 'p') {
            const char *q = p + 1;
            if (ReadField(&q, line, 0, &pid) != 0 || ReadField(&q, line, 1, &session) != 0 ||
                q != line)
                return -1;
            unsigned long long *slot = NULL;
            if (pid == (unsigned long long)pane &&
                (slot = (unsigned long long *)Grow(sessions)) == NULL)
                return -1;
            if (slot != NULL)
                *slot = session;
        } else if (*p != 'c') {
            return -1;
        }
        p = line + 1;
    }
    return 0;
}

static int Holds(const struct Growing *sessions, unsigned long long session)
{
    size_t i;
    for (i = 0; i < sessions->count; i++)
        if (((const unsigned long long *)sessions->items)[i] == session)
            return 1;
    return 0;
}

// Every "c" line: a client.
static int ReadClients(const char *p, const char *end, const struct Growing *sessions,
                       struct Growing *clients)
{
    unsigned long long pid, readonly, activity, session;

    while (p < end) {
        const char *line = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (line == NULL)
            line = end;
        if (*p == 'c') {
            const char *q = p + 1;
            if (ReadField(&q, line, 0, &pid) != 0 || ReadField(&q, line, 0, &readonly) != 0 ||
                ReadField(&q, line, 0, &activity) != 0 ||
                ReadField(&q, line, 1, &session) != 0 || q != line || pid == 0 ||
                pid > 0x7fffffff || readonly > 1)
                return -1;
            struct TmuxClient *c = (struct TmuxClient *)Grow(clients);
            if (c == NULL)
                return -1;
            c->pid = (pid_t)pid;
            c->readonly = (int)readonly;
            c->activity = (long long)activity;
            c->shown = Holds(sessions, session);
        }
        p = line + 1;
    }
    return 0;
}

long ReadTmuxAnswer(const char *answer, size_t size, pid_t pane, struct TmuxClient **clients)
{
    struct Growing sessions = {NULL, 0, 0, sizeof(unsigned long long)};
    struct Growing list = {NULL, 0, 0, sizeof **clients};
    const char *end = answer + size;

    // The answer ends with its last line's end.
    int status = size > 0 && answer[size - 1] == '\n' ? 0 : -1;
    end -= status == 0 ? 1 : 0;
    if (status == 0)
        status = PaneSessions(answer, end, pane, &sessions);
    if (status == 0 && sessions.count == 0)
        status = -1;
    if (status == 0)
        status = ReadClients(answer, end, &sessions, &list);
    free(sessions.items);
    if (status != 0) {
        free(list.items);
        return -1;
    }
    *clients = (struct TmuxClient *)list.items;
    return (long)list.count;
}

static long long Milliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Reads the child's output until it ends, at most ANSWER_MOST bytes and
// until the deadline.  Returns its size, or -1.
static long ReadAnswer(int fd, char **answer)
{
    struct Growing text = {NULL, 0, 0, 1};
    long long deadline = Milliseconds() + ANSWER_MS;
    int status = 1;

    while (status == 1) {
        if (text.capacity - text.count < 4096) {
            size_t capacity = text.capacity == 0 ? 16384 : 2 * text.capacity;
            char *more = capacity > ANSWER_MOST ? NULL : (char *)realloc(text.items, capacity);
            if (more == NULL) {
                status = -1;
                break;
            }
            text.items = more;
            text.capacity = capacity;
        }
        struct pollfd p = {fd, POLLIN, 0};
        long long left = deadline - Milliseconds();
        int ready = left <= 0 ? 0 : poll(&p, 1, (int)left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            status = -1;
            break;
        }
        ssize_t n = read(fd, (char *)text.items + text.count, text.capacity - text.count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = -1;
        else if (n == 0)
            status = 0;
        else
            text.count += (size_t)n;
    }
    if (status != 0) {
        free(text.items);
        return -1;
    }
    *answer = (char *)text.items;
    return (long)text.count;
}

// Starts the program with its output into *out.  Returns 0, or -1.
static int Start(const char *program, char *const argv[], pid_t *child, int *out)
{
    static char *const empty[] = {NULL};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t none, defaults;
    int pipe[2];

    if (pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    int status =
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                posix_spawn_file_actions_adddup2(&actions, pipe[1], 1) == 0 &&
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                posix_spawnattr_setflags(&attributes,
                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                posix_spawn(child, program, &actions, &attributes, argv, empty) == 0
            ? 0
            : -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    if (status != 0) {
        close(pipe[0]);
        return -1;
    }
    *out = pipe[0];
    return 0;
}

// Waits for the child alone; a child still running is killed first.
// Returns 0 when it ended with status 0, else -1.  (Where the caller has
// children reaped unasked, SIGCHLD ignored, its status is lost: its whole
// output, read to its end, answers.)
static int Finish(pid_t child, int answered)
{
    int status;
    pid_t done;

    if (!answered)
        kill(child, SIGKILL);
    do
        done = waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        return answered && errno == ECHILD ? 0 : -1;
    return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// Whether the server runs a program named tmux ("/usr/bin/tmux", or
// "/usr/bin/tmux (deleted)" once the file was replaced): a process of
// any other program that names itself "tmux: server" is never run.
static int RunsTmux(pid_t server)
{
    char path[256];

    if (ProcessProgram(server, path, sizeof path) != 0)
        return 0;
    const char *name = strrchr(path, '/');
    name = name == NULL ? path : name + 1;
    return SameText(name, "tmux") || SameText(name, "tmux (deleted)");
}

long AskTmuxServer(pid_t server, const char *socket, pid_t pane, struct TmuxClient **clients)
{
    char program[48], *answer = NULL;
    struct stat st;
    pid_t child;
    int out;

    if (socket[0] != '/' || lstat(socket, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != getuid() || !RunsTmux(server))
        return -1;
    ProcPath(program, server, "exe");
    char *const argv[] = {(char *)"tmux",          (char *)"-S",
                          (char *)socket,          (char *)"list-clients",
                          (char *)"-F",            (char *)CLIENTS_FORMAT,
                          (char *)";",             (char *)"list-panes",
                          (char *)"-a",            (char *)"-F",
                          (char *)PANES_FORMAT,    NULL};
    if (Start(program, argv, &child, &out) != 0)
        return -1;
    long size = ReadAnswer(out, &answer);
    close(out);
    long count = -1;
    if (Finish(child, size >= 0) == 0 && answer != NULL)
        count = ReadTmuxAnswer(answer, (size_t)size, pane, clients);
    free(answer);
    return count;
}
