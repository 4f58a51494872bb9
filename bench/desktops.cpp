// Times the desktop step's lookup (FindDesktopClient) on a scene of its
// own, made in private mount and network namespaces (a /tmp and a
// loopback of its own): PROCESSES processes of the desktop's user and
// CONNECTIONS TCP connections beside the desktop, which is
//   xrdp: xorgxrdp's and chansrv's sockets of display 10, owned by the
//         user and connected from xrdp's (root's, as Debian 13 runs it),
//         and xrdp's RDP connection from 127.0.0.61 accepted by its
//         listener on port 3389 (xrdp.ini's default);
//   vnc:  an X server of display 1 (this process, holding its display
//         socket /tmp/.X11-unix/X1, its lock file in the private /tmp)
//         listening on 5901, a viewer from 127.0.0.64 that has been sent
//         the desktop;
//   tunnel: the same X server, its viewer from 127.0.0.1 (a tunnel's
//         end), whose other end's cgroup is looked up among the user's
//         session scopes (the bench's user has none: the answer is
//         unknown, after the whole lookup).
// Prints the answer, the median wall time of RUNS lookups, and that of
// `ss -tn state established` run in the same place, a run of each in
// turn.  Root only.
//   desktops_bench xrdp|vnc|tunnel PROCESSES CONNECTIONS RUNS
// (The vnc and tunnel scenes run themselves again, their X server's
// arguments added.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktops.h"

namespace {

const uid_t USER = 64061, XRDP = 0;

[[noreturn]] void Die(const char *what)
{
    perror(what);
    exit(1);
}

void Private()
{
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        Die("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("bench-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        Die("mount");
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
        Die("lo");
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
        Die("lo up");
    close(fd);
}

std::vector<pid_t> children;

void Processes(int count, uid_t owner)
{
    for (int i = 0; i < count; i++) {
        pid_t pid = fork();
        if (pid < 0)
            Die("fork");
        if (pid == 0) {
            // (A change of uid clears the parent-death signal: set after it.)
            if (setuid(owner) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() == 1)
                _exit(1);
            for (;;)
                pause();
        }
        children.push_back(pid);
    }
}

struct sockaddr_in Inet(const char *address, unsigned short port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// A TCP listener at address:port made as owner (the kernel takes a
// socket's owner from the caller's file-system uid).
int Listen(const char *address, unsigned short port, uid_t owner)
{
    setfsuid(owner);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    setfsuid(0);
    struct sockaddr_in a = Inet(address, port);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, 128) != 0)
        Die("listen");
    return fd;
}

// A connection from `from` to the listener, the client's end made as
// clientOwner, the accepted one as serverOwner; the accepted one, and
// the client's in *client where asked.
int Connect(int listener, const char *from, const char *to, unsigned short port,
            uid_t clientOwner, uid_t serverOwner, int *client = nullptr)
{
    setfsuid(clientOwner);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    setfsuid(0);
    struct sockaddr_in source = Inet(from, 0), target = Inet(to, port);
    if (fd < 0 || bind(fd, (struct sockaddr *)&source, sizeof source) != 0 ||
        connect(fd, (struct sockaddr *)&target, sizeof target) != 0)
        Die("connect");
    setfsuid(serverOwner);
    int accepted = accept(listener, nullptr, nullptr);
    if (accepted < 0)
        Die("accept");
    setfsuid(0);
    if (client != nullptr)
        *client = fd;
    return accepted;
}

// The X server's display socket, held by this process.
void DisplaySocket(const char *path)
{
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, 4) != 0)
        Die("display socket");
}

// The desktop sent to a viewer, once it has taken it in.
void SendDesktop(int fd, int viewer)
{
    char picture[4096];
    memset(picture, 0, sizeof picture);
    if (write(fd, picture, sizeof picture) != (ssize_t)sizeof picture ||
        read(viewer, picture, sizeof picture) <= 0)
        Die("send the desktop");
}

void UnixConnection(const std::string &path)
{
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    setfsuid(USER);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || bind(listener, (struct sockaddr *)&a, sizeof a) != 0 ||
        listen(listener, 4) != 0 || chmod(path.c_str(), 0777) != 0)
        Die("unix listen");
    setfsuid(XRDP);
    int client = socket(AF_UNIX, SOCK_STREAM, 0);
    if (client < 0 || connect(client, (struct sockaddr *)&a, sizeof a) != 0)
        Die("unix connect");
    setfsuid(USER);
    if (accept(listener, nullptr, nullptr) < 0)
        Die("unix accept");
    setfsuid(0);
}

// The connections a holder process holds: room for their descriptors
// within the usual hard limit.
enum { HELD_CONNECTIONS = 4000 };

void RoomForHolder()
{
    struct rlimit limit;
    rlim_t needed = 2 * (rlim_t)HELD_CONNECTIONS + 64;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        Die("getrlimit");
    if (limit.rlim_cur >= needed)
        return;
    limit.rlim_cur = needed < limit.rlim_max ? needed : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        Die("setrlimit");
}

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string Said(const LoginClient &client)
{
    char text[INET6_ADDRSTRLEN];
    if (client.kind == CLIENT_IPV4)
        return inet_ntop(AF_INET, client.address, text, sizeof text);
    if (client.kind == CLIENT_IPV6)
        return inet_ntop(AF_INET6, client.address, text, sizeof text);
    return client.kind == CLIENT_UNKNOWN ? "unknown" : "console";
}

// The wall time of one run of `ss -tn state established`, its output
// thrown away.
double TimeSs()
{
    double start = Now();
    pid_t pid = fork();
    if (pid < 0)
        Die("fork");
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            _exit(127);
        execlp("ss", "ss", "-tn", "state", "established", (char *)nullptr);
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die("ss");
    return Now() - start;
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The VNC desktop's X server is this process: its command line says
    // its security types, as tigervncserver's Xvnc's does.
    if (argc == 5 && (strcmp(argv[1], "vnc") == 0 || strcmp(argv[1], "tunnel") == 0)) {
        char *again[] = {argv[0], argv[1], argv[2], argv[3], argv[4], (char *)"-SecurityTypes",
                         (char *)"VncAuth", nullptr};
        execv("/proc/self/exe", again);
        Die("exec");
    }
    if ((argc != 5 && argc != 7) || (strcmp(argv[1], "xrdp") != 0 && strcmp(argv[1], "vnc") != 0 &&
                                     strcmp(argv[1], "tunnel") != 0)) {
        fprintf(stderr, "usage: desktops_bench xrdp|vnc|tunnel PROCESSES CONNECTIONS RUNS\n");
        return 2;
    }
    int xrdp = strcmp(argv[1], "xrdp") == 0, tunnel = strcmp(argv[1], "tunnel") == 0;
    int runs = atoi(argv[4]);
    Private();

    struct LogindSession session;
    memset(&session, 0, sizeof session);
    session.graphical = 1;
    // The VNC desktop's X server is this process, so its user is root.
    session.uid = xrdp ? USER : 0;
    strcpy(session.display, xrdp ? ":10" : ":1");
    Processes(atoi(argv[2]), session.uid);

    // The other connections are other processes', each holding some.
    int ready[2];
    if (pipe(ready) != 0)
        Die("pipe");
    int connections = atoi(argv[3]), holders = 0;
    for (int first = 0; first < connections; first += HELD_CONNECTIONS, holders++) {
        int count = std::min((int)HELD_CONNECTIONS, connections - first);
        pid_t holder = fork();
        if (holder < 0)
            Die("fork");
        if (holder == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            RoomForHolder();
            unsigned short port = (unsigned short)(5000 + holders);
            int others = Listen("127.0.0.2", port, 0);
            for (int i = 0; i < count; i++)
                Connect(others, "127.0.0.70", "127.0.0.2", port, 0, 0);
            if (write(ready[1], "", 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        children.push_back(holder);
    }
    for (int i = 0; i < holders; i++) {
        char byte;
        if (read(ready[0], &byte, 1) != 1)
            Die("the connections' holder");
    }
    if (xrdp) {
        if (mkdir("/tmp/.xrdp", 0777) != 0 || chmod("/tmp/.xrdp", 0777) != 0)
            Die("mkdir");
        UnixConnection("/tmp/.xrdp/xrdp_display_10");
        UnixConnection("/tmp/.xrdp/xrdp_chansrv_socket_10");
        int rdp = Listen("0.0.0.0", 3389, XRDP);
        Connect(rdp, "127.0.0.61", "127.0.0.61", 3389, 0, XRDP);
    } else {
        FILE *lock = fopen("/tmp/.X1-lock", "w");
        if (lock == nullptr || fprintf(lock, "%10d\n", (int)getpid()) < 0 || fclose(lock) != 0)
            Die("lock");
        if (mkdir("/tmp/.X11-unix", 01777) != 0)
            Die("mkdir");
        DisplaySocket("/tmp/.X11-unix/X1");
        int vnc = Listen("127.0.0.1", 5901, 0);
        int viewer;
        int accepted =
            Connect(vnc, tunnel ? "127.0.0.1" : "127.0.0.64", "127.0.0.1", 5901, 0, 0, &viewer);
        SendDesktop(accepted, viewer);
    }

    std::vector<double> times, peer;
    struct LoginClient client;
    for (int i = 0; i < runs; i++) {
        memset(&client, 0, sizeof client);
        double start = Now();
        int status = FindDesktopClient(&session, &client);
        times.push_back(Now() - start);
        if (status != DESKTOP_FOUND) {
            fprintf(stderr, "desktops_bench: no desktop found\n");
            return 1;
        }
        peer.push_back(TimeSs());
    }
    printf("%s %.3f %.3f\n", Said(client).c_str(), Median(times), Median(peer));
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    return 0;
}
