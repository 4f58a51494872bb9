// The shipped session API over login records that each test writes into a
// file of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <string>

#include "address.h"
#include "platform.h"

namespace {

// A process number no process has (above the kernel's largest).
const pid_t OTHER = 2147480000;

// In the test tables a pid of 0 stands for the test process itself and is replaced with getpid()
// before the record is added.
struct Login {
    short type;
    pid_t pid;
    // Given without the "/dev/" prefix, as in "pts/77".
    const char *line;
    const char *host;
    const char *address; // IPv4 or IPv6 text, or nullptr
};

// A login-record file of the test's own, selected for this process.
struct Records {
    // mkstemp rewrites the six X's in place, so after construction this is the real file name that
    // the destructor unlinks and one test changes the mode of.
    char path[40] = "/tmp/rovandel-utmp-XXXXXX";
    Records()
    {
        close(mkstemp(path));
        // The selection holds for the whole process and is inherited across fork, so only one
        // Records can be in effect at a time.
        utmpxname(path);
    }
    // Returns void because the ASSERT macros need it. A failed assertion leaves only Add, and the
    // calling test carries on with its failure recorded.
    void Add(const Login &login)
    {
        // pututxline replaces an existing record that has the same ut_id. The counter gives
        // successive records different ids, so a second Add extends the file instead of
        // overwriting the first login.
        static unsigned char id;
        struct utmpx r;
        memset(&r, 0, sizeof r);
        r.ut_type = login.type;
        r.ut_pid = login.pid;
        r.ut_id[0] = 't';
        r.ut_id[1] = (char)++id;
        strncpy(r.ut_line, login.line, sizeof r.ut_line);
        strncpy(r.ut_user, "tester", sizeof r.ut_user);
        strncpy(r.ut_host, login.host, sizeof r.ut_host);
        // Without an address ut_addr_v6 keeps the zeros from memset, which leaves only the host
        // text to answer from.
        if (login.address) {
            ASSERT_EQ(ParseAddress(login.address, r.ut_addr_v6), 0);
        }
        // Rewinds first, so that pututxline searches from the start of the file. The endutxent
        // below closes it again, and the next lookup opens it afresh.
        setutxent();
        ASSERT_NE(pututxline(&r), nullptr);
        endutxent();
    }
    ~Records()
    {
        unlink(path);
        utmpxname("/var/run/utmp");
    }
};

// Text and client are filled only by a successful query of their own class and otherwise stay
// empty or zero.
struct Answer {
    BOOL ok;
    DWORD error;
    std::u16string text;       // the station's name
    WTS_CLIENT_ADDRESS client; // the address record
    DWORD bytes;
};

// Makes one call and copies everything out of the returned buffer, so an Answer stays valid after
// the buffer is freed and after later calls change the last error.
Answer Query(WTS_INFO_CLASS infoClass, HANDLE server = WTS_CURRENT_SERVER_HANDLE,
             DWORD session = WTS_CURRENT_SESSION)
{
    Answer a{};
    WCHAR *buffer = nullptr;
    // Cleared first, so that an error found afterwards was set by this call.
    SetLastError(0);
    a.ok = WTSQuerySessionInformationW(server, session, infoClass, &buffer, &a.bytes);
    a.error = GetLastError();
    if (a.ok && infoClass == WTSWinStationName)
        a.text = buffer;
    // The API hands back every class through a WCHAR pointer; for this class the bytes behind it
    // are the address structure.
    if (a.ok && infoClass == WTSClientAddress)
        memcpy(&a.client, buffer, sizeof a.client);
    // The caller owns the buffer only when the call succeeded.
    if (a.ok)
        WTSFreeMemory(buffer);
    return a;
}

// Gives the family in decimal, a colon and two hex digits per address byte, so one string
// comparison covers the whole record, unused bytes included.
std::string Hex(const WTS_CLIENT_ADDRESS &c)
{
    std::string s = std::to_string(c.AddressFamily) + ":";
    char byte[3];
    for (BYTE b : c.Address) {
        snprintf(byte, sizeof byte, "%02x", b);
        s += byte;
    }
    return s;
}

TEST(SessionApi, AnswersForTheLoginOfTheProcess)
{
    struct {
        const char *name;
        Login login;
        std::u16string station;
        std::string address;
    } cases[] = {
        {"IPv4", {USER_PROCESS, 0, "rovtest1", "192.0.2.7", "192.0.2.7"}, u"rovtest1",
         "2:0000c00002070000000000000000000000000000"},
        {"IPv4-mapped", {USER_PROCESS, 0, "rovtest2", "h", "::ffff:198.51.100.9"}, u"rovtest2",
         "2:0000c63364090000000000000000000000000000"},
        {"IPv6", {USER_PROCESS, 0, "rovtest3", "2001:db8::1", "2001:db8::1"}, u"rovtest3",
         "23:000020010db80000000000000000000000010000"},
        {"IPv6 loopback", {USER_PROCESS, 0, "pts/77", "::1", "::1"}, u"pts/77",
         "23:0000000000000000000000000000000000010000"},
        {"host text", {USER_PROCESS, 0, "rovtest4", "gateway", nullptr}, u"rovtest4",
         "0:6700610074006500770061007900000000000000"},
        {"long host text", {USER_PROCESS, 0, "rovtest5", "very-long-host.example", nullptr},
         u"rovtest5", "0:76006500720079002d006c006f006e0067002d00"},
        {"local login", {USER_PROCESS, 0, "tty1", "", nullptr}, u"",
         "0:0000000000000000000000000000000000000000"},
        {"X display", {USER_PROCESS, 0, "tty7", ":0", nullptr}, u"",
         "0:0000000000000000000000000000000000000000"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        c.login.pid = getpid();
        // Another process's login comes first in the file, so a lookup that took the first record
        // without matching it would answer "rovother".
        records.Add({USER_PROCESS, OTHER, "rovother", "198.51.100.1", "198.51.100.1"});
        records.Add(c.login);
        Answer station = Query(WTSWinStationName);
        Answer address = Query(WTSClientAddress);
        ASSERT_TRUE(station.ok);
        ASSERT_TRUE(address.ok);
        EXPECT_EQ(station.text, c.station);
        // The size counts bytes and includes the terminator: "rovtest1" gives (8 + 1) * 2 = 18,
        // and an empty name gives 2.
        EXPECT_EQ(station.bytes, (c.station.size() + 1) * 2);
        EXPECT_EQ(Hex(address.client), c.address);
        EXPECT_EQ(address.bytes, sizeof(WTS_CLIENT_ADDRESS));
    }
}

TEST(SessionApi, NearestAncestorWins)
{
    Records records;
    records.Add({USER_PROCESS, getppid(), "rovparent", "192.0.2.1", "192.0.2.1"});
    EXPECT_EQ(Query(WTSWinStationName).text, u"rovparent");
    // The parent's record stays ahead of this one in the file, so a search that stopped at the
    // first ancestor's record would still answer "rovparent".
    records.Add({USER_PROCESS, getpid(), "rovself", "192.0.2.2", "192.0.2.2"});
    EXPECT_EQ(Query(WTSWinStationName).text, u"rovself");
}

TEST(SessionApi, NoLoginOfTheProcess)
{
    struct {
        const char *name;
        Login login;
    } cases[] = {
        {"another process's login", {USER_PROCESS, OTHER, "rovtest6", "192.0.2.7", "192.0.2.7"}},
        {"ended login", {DEAD_PROCESS, 0, "rovtest7", "192.0.2.7", "192.0.2.7"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        // Only the ended login takes this process's pid. It then matches by pid and is passed over
        // for its type alone.
        if (c.login.pid == 0)
            c.login.pid = getpid();
        records.Add(c.login);
        for (WTS_INFO_CLASS infoClass : {WTSWinStationName, WTSClientAddress}) {
            Answer a = Query(infoClass);
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.error, (DWORD)ERROR_CTX_WINSTATION_NOT_FOUND);
        }
    }
    // A missing file must give the same error as a file without a matching login. No Records
    // object is alive here, so the default path is put back by hand below.
    utmpxname("/nonexistent/utmp");
    Answer a = Query(WTSWinStationName);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, (DWORD)ERROR_CTX_WINSTATION_NOT_FOUND);
    utmpxname("/var/run/utmp");
}

TEST(SessionApi, UnreadableRecordsAreAccessDenied)
{
    // As root the file's mode alone does not keep it from being read, so
    // the query runs in a child that has given up root.
    Records records;
    records.Add({USER_PROCESS, getpid(), "rovtest8", "192.0.2.7", "192.0.2.7"});
    chmod(records.path, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 3 tells a failure to give up root apart from a wrong answer, which is 1.
        if (getuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        // A child that began as an ordinary user owns the file and can take its own access away.
        // One that was root no longer owns it, so this chmod fails, but mode 0600 already shuts it
        // out.
        if (getuid() != 0)
            chmod(records.path, 0);
        Answer a = Query(WTSClientAddress);
        // _exit skips destructors and stdio flushing, so the child neither unlinks the parent's
        // file nor repeats its buffered output.
        _exit(!a.ok && a.error == ERROR_ACCESS_DENIED ? 0 : 1);
    }
    // If waitpid fails, the -1 stays and WIFEXITED is false for it, so the test fails.
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SessionApi, ControllingTerminalWinsOverRedirection)
{
    // The child's terminal is a new pseudo-terminal with a login of its
    // own; its standard streams all point elsewhere.
    Records records;
    int master, slave;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(strncmp(name, "/dev/", 5), 0);
    // The test's parent is the child's grandparent, so this login would be found if the terminal
    // were ignored.
    records.Add({USER_PROCESS, getppid(), "rovparent", "192.0.2.1", "192.0.2.1"});
    // No process has this pid, so the record can match only by its line, which is the terminal
    // name after "/dev/".
    records.Add({USER_PROCESS, OTHER, name + 5, "203.0.113.5", "203.0.113.5"});
    pid_t pid = fork();
    if (pid == 0) {
        // TIOCSCTTY needs a session leader that has no controlling terminal yet, so setsid must
        // come first.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(slave);
        Answer a = Query(WTSClientAddress);
        _exit(a.ok && Hex(a.client) == "2:0000cb0071050000000000000000000000000000" ? 0 : 1);
    }
    close(slave);
    int status = -1;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SessionApi, RejectsWhatItDoesNotServe)
{
    Records records;
    // A login that matches this process is present, so each refusal comes from the arguments and
    // not from a missing record.
    records.Add({USER_PROCESS, getpid(), "rovtest9", "192.0.2.7", "192.0.2.7"});
    // The queries run while the table is built, and each Answer keeps its own error code.
    struct {
        const char *name;
        Answer answer;
        DWORD error;
    } cases[] = {
        {"another server", Query(WTSWinStationName, (HANDLE)&records), ERROR_NOT_SUPPORTED},
        {"another session", Query(WTSClientAddress, WTS_CURRENT_SERVER_HANDLE, 3),
         ERROR_INVALID_PARAMETER},
        {"unknown class", Query((WTS_INFO_CLASS)5), ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.answer.ok);
        EXPECT_EQ(c.answer.error, c.error);
    }
    // Called directly because Query always passes a valid buffer pointer.
    DWORD bytes;
    SetLastError(0);
    EXPECT_FALSE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                             WTSWinStationName, nullptr, &bytes));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

} // namespace
