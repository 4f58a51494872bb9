// The session library's query over login records that each test writes
// into a file of its own, named to the query by the library's internal
// entry (the shipped library reads the host's own file only): the
// records, the queries and their answers as the tests compare them.
#ifndef ROVANDEL_TESTS_QUERIES_H
#define ROVANDEL_TESTS_QUERIES_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <functional>
#include <string>
#include <vector>

#include "address.h"
#include "platform.h"
#include "session.h"

// Skips a test that needs root where it is not, or fails it under CI.
#define NEED_ROOT(why)                                                                             \
    do {                                                                                           \
        if (getuid() != 0) {                                                                       \
            if (getenv("CI"))                                                                      \
                FAIL() << "needs root, " why;                                                      \
            GTEST_SKIP() << "needs root, " why;                                                    \
        }                                                                                          \
    } while (0)


// A process number no process has (above the kernel's largest).
inline const pid_t OTHER = 2147480000;

// A live process of the test's own that is none of the query's ancestors.
inline pid_t Bystander()
{
    static pid_t pid;
    if (pid == 0) {
        pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
        atexit([] {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        });
    }
    return pid;
}

// The records file the queries read.
inline const char *recordsPath = "/nonexistent/utmp";

struct Login {
    short type;
    pid_t pid;
    const char *line;
    const char *host;
    const char *address; // IPv4 or IPv6 text, or nullptr
    long time = 0;       // when the login began, in seconds
};

inline struct utmpx MakeRecord(const Login &login)
{
    static unsigned char id;
    struct utmpx r;
    memset(&r, 0, sizeof r);
    r.ut_type = login.type;
    r.ut_pid = login.pid;
    r.ut_id[0] = 't';
    r.ut_id[1] = (char)++id;
    r.ut_id[2] = (char)(id >> 8);
    strncpy(r.ut_line, login.line, sizeof r.ut_line);
    strncpy(r.ut_user, "tester", sizeof r.ut_user);
    strncpy(r.ut_host, login.host, sizeof r.ut_host);
    r.ut_tv.tv_sec = (int32_t)login.time;
    if (login.address) {
        EXPECT_EQ(ParseAddress(login.address, r.ut_addr_v6), 0);
    }
    return r;
}

// A login-record file of the test's own, selected for this process.
struct Records {
    char path[40] = "/tmp/rovandel-utmp-XXXXXX";
    Records()
    {
        close(mkstemp(path));
        utmpxname(path);
        recordsPath = path;
    }
    // As login programs add a record.
    void Add(const Login &login)
    {
        struct utmpx r = MakeRecord(login);
        setutxent();
        ASSERT_NE(pututxline(&r), nullptr);
        endutxent();
    }
    // The file's whole content: these records, then `tail` bytes of
    // another, cut short.
    void Write(const std::vector<struct utmpx> &all, size_t tail = 0)
    {
        std::string bytes((const char *)all.data(), all.size() * sizeof all[0]);
        bytes.append(tail, 'x');
        int fd = open(path, O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
    }
    ~Records()
    {
        unlink(path);
        utmpxname("/var/run/utmp");
        recordsPath = "/nonexistent/utmp";
    }
};

struct Answer {
    BOOL ok;
    DWORD error;
    std::u16string text;       // the station's name
    WTS_CLIENT_ADDRESS client; // the address record
    DWORD bytes;
};

inline Answer Query(WTS_INFO_CLASS infoClass, HANDLE server = WTS_CURRENT_SERVER_HANDLE,
             DWORD session = WTS_CURRENT_SESSION)
{
    Answer a{};
    WCHAR *buffer = nullptr;
    SetLastError(0);
    a.ok = QuerySessionIn(recordsPath, server, session, infoClass, &buffer, &a.bytes);
    a.error = GetLastError();
    if (a.ok && infoClass == WTSWinStationName)
        a.text = buffer;
    if (a.ok && infoClass == WTSClientAddress)
        memcpy(&a.client, buffer, sizeof a.client);
    if (a.ok)
        WTSFreeMemory(buffer);
    return a;
}

inline std::string Hex(const WTS_CLIENT_ADDRESS &c)
{
    std::string s = std::to_string(c.AddressFamily) + ":";
    char byte[3];
    for (BYTE b : c.Address) {
        snprintf(byte, sizeof byte, "%02x", b);
        s += byte;
    }
    return s;
}

// The address query's answer, as a line: the record, or the error.
inline std::string Said(const Answer &a)
{
    return a.ok ? Hex(a.client) : "error " + std::to_string(a.error);
}

// Families as the session API numbers them, for the expected records.
inline const char *const CONSOLE = "0:0000000000000000000000000000000000000000";

// Both queries succeed, with the given station's name and address record.
inline void ExpectSession(const std::u16string &station, const std::string &address)
{
    Answer name = Query(WTSWinStationName);
    Answer client = Query(WTSClientAddress);
    ASSERT_TRUE(name.ok);
    ASSERT_TRUE(client.ok);
    EXPECT_EQ(name.text, station);
    EXPECT_EQ(name.bytes, (station.size() + 1) * 2);
    EXPECT_EQ(Hex(client.client), address);
    EXPECT_EQ(client.bytes, sizeof(WTS_CLIENT_ADDRESS));
}

// Whether the test runs in an audit login session (inside a PAM login).
inline bool InAuditSession()
{
    char text[16] = "";
    int fd = open("/proc/self/sessionid", O_RDONLY);
    ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0)
        close(fd);
    return n > 0 && strncmp(text, "4294967295", 10) != 0;
}

// A pseudo-terminal of the test's own, held open while it lives.
struct Terminal {
    int master = -1, slave = -1;
    std::string line; // "pts/N"
    Terminal()
    {
        char name[64];
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        line = std::string(name).substr(strlen("/dev/"));
    }
    const char *Line() const { return line.c_str(); }
    ~Terminal()
    {
        close(slave);
        close(master);
    }
};

// A live process of the test's own, none of the query's ancestors, that
// holds every descriptor the test holds when it starts: as a terminal
// program holds the masters of its terminals, which makes it the live
// process of their lines' records.
struct Holder {
    pid_t pid;
    Holder()
    {
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~Holder()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The address query's answer in a child process, once `prepare` has run
// there.
inline std::string QueryInChild(const std::function<void()> &prepare)
{
    int answers[2];
    if (pipe(answers) != 0)
        return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        prepare();
        std::string said = Said(Query(WTSClientAddress));
        _exit(write(answers[1], said.data(), said.size()) == (ssize_t)said.size() ? 0 : 1);
    }
    close(answers[1]);
    char buffer[128];
    ssize_t n = read(answers[0], buffer, sizeof buffer);
    close(answers[0]);
    waitpid(pid, nullptr, 0);
    return n > 0 ? std::string(buffer, (size_t)n) : "no answer";
}

#endif
