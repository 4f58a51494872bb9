// The floor of the audit-session path, for bench/run.sh: a program linked
// to the C library alone that makes only the reads that path needs, and
// nothing else the lookup does.  It opens and locks the login records and
// reads them once; reads the stat files of its ancestors up to the first
// login server (sshd, dropbear, login), as the multiplexers' step must;
// reads its own audit session, and that of each live record's process
// among those ancestors; and prints the host of the first that is of its
// session, as the one line rovandel prints.  It checks nothing more: it
// measures, and is no lookup.
//   audit_floor
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

enum { MOST = 64, BUFFER = 64 * 1024 };

// The first bytes of /proc/PID/NAME, zero-ended, or "" where none.
void ReadProc(pid_t pid, const char *name, char *text, size_t size)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, text, size - 1) : -1;
    if (fd >= 0)
        close(fd);
    text[n > 0 ? n : 0] = 0;
}

// The ancestors of the calling process, up to the first login server.
int Ancestors(pid_t *pids)
{
    char text[512];
    int depth = 0;

    for (pid_t pid = getppid(); pid > 1 && depth < MOST; depth++) {
        pids[depth] = pid;
        ReadProc(pid, "stat", text, sizeof text);
        const char *open = strchr(text, '('), *close = strrchr(text, ')');
        if (open == NULL || close == NULL)
            break;
        if (strncmp(open, "(sshd)", 6) == 0 || strncmp(open, "(dropbear)", 10) == 0 ||
            strncmp(open, "(login)", 7) == 0) {
            depth++;
            break;
        }
        pid = (pid_t)atoi(close + 4);
    }
    return depth;
}

} // namespace

int main()
{
    static struct utmpx records[BUFFER / sizeof(struct utmpx) + 1];
    pid_t pids[MOST];
    char own[24], theirs[24];
    struct stat st;

    int fd = open("/var/run/utmp", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    fcntl(fd, F_SETLK, &lock);
    ssize_t n = pread(fd, records, sizeof records, 0);
    close(fd);
    int depth = Ancestors(pids);
    ReadProc(getpid(), "sessionid", own, sizeof own);
    for (ssize_t i = 0; i < n / (ssize_t)sizeof *records; i++) {
        const struct utmpx *r = &records[i];
        if (r->ut_type != USER_PROCESS || r->ut_pid <= 0 || kill(r->ut_pid, 0) != 0)
            continue;
        for (int a = 0; a < depth; a++) {
            if (pids[a] != r->ut_pid)
                continue;
            ReadProc(r->ut_pid, "sessionid", theirs, sizeof theirs);
            if (strcmp(own, theirs) == 0) {
                printf("WTSClientAddress: %.*s\r\n", (int)sizeof r->ut_host, r->ut_host);
                return 0;
            }
        }
    }
    return 1;
}
