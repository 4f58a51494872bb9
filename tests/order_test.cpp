// The login finder's order, through the session API's query: each step
// of README's list (the terminal's record, the multiplexer's clients,
// labels, the audit session, the ancestors) over records each test
// writes, and which step answers where several could.
#include <gtest/gtest.h>

#include <ctype.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <time.h>

#include "panes.h"
#include "queries.h"

namespace {

TEST(SessionApi, EveryKindOfHostField)
{
    // The process's own record is of a terminal line it holds (its
    // master), or of a line that names no terminal.
    Terminal own;
    const char *line = own.Line();
    const std::u16string station(own.line.begin(), own.line.end());
    // A field of each form the session API writes (hostfield_test reads
    // every kind of field): an address of each family, a name cut to the
    // address record, the console, and a label naming its client.
    struct {
        const char *name;
        Login login;
        std::u16string station;
        std::string address;
    } cases[] = {
        {"IPv4", {USER_PROCESS, 0, "rovtest1", "192.0.2.7", "192.0.2.7"}, u"rovtest1",
         "2:0000c00002070000000000000000000000000000"},
        {"host name", {USER_PROCESS, 0, "rovtest5", "gateway", nullptr}, u"rovtest5",
         "0:6700610074006500770061007900000000000000"},
        {"long host name", {USER_PROCESS, 0, "rovtest6", "very-long-host.example", nullptr},
         u"rovtest6", "0:76006500720079002d006c006f006e0067002d00"},
        {"local login", {USER_PROCESS, 0, line, "", nullptr}, u"", CONSOLE},
        {"IPv6 text", {USER_PROCESS, 0, line, "2001:db8::1", nullptr}, station,
         "23:000020010db80000000000000000000000010000"},
        {"mosh with an address", {USER_PROCESS, 0, line, "127.0.0.1 via mosh [23143]",
         nullptr}, station, "2:00007f0000010000000000000000000000000000"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        c.login.pid = getpid();
        records.Add({USER_PROCESS, OTHER, "rovother", "198.51.100.1", "198.51.100.1"});
        records.Add(c.login);
        ExpectSession(c.station, c.address);
    }
}

TEST(SessionApi, UnspecifiedAddressesNameNoClient)
{
    // 0.0.0.0 and :: (GDM's placeholder for a remote session) are a remote
    // login whose client is not known (hostfield_test has every field
    // that holds them); an address beside them is still a client.
    struct {
        const char *name;
        const char *host;
        const char *address;
        std::string answer;
    } cases[] = {
        {"IPv4 text", "0.0.0.0", nullptr, "error 1168"},
        {"recorded IPv4-mapped", "gdm", "::ffff:0.0.0.0", "error 1168"},
        {"the next address", "0.0.0.1", nullptr, "2:0000000000010000000000000000000000000000"},
    };
    Terminal own;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Add({USER_PROCESS, OTHER, "rovother", "198.51.100.1", "198.51.100.1"});
        records.Add({USER_PROCESS, getpid(), own.Line(), c.host, c.address});
        EXPECT_EQ(Said(Query(WTSClientAddress)), c.answer);
        Answer name = Query(WTSWinStationName);
        EXPECT_TRUE(name.ok);
        EXPECT_EQ(name.text, std::u16string(own.line.begin(), own.line.end()));
    }
}

TEST(SessionApi, LabelsThatNameAnotherRecord)
{
    // The process's record is a label; the record it names is another
    // process's, found only through the label.  screen names the terminal
    // of the display attached, which its process (the record's) holds
    // open; a terminal it does not hold is one it has left, and the
    // record is stale.
    Terminal own, held, left;
    close(left.slave);
    left.slave = -1;
    // The logins on the two terminals.
    Holder logins;
    const std::string heldLabel = ":" + held.line + ":S.0", leftLabel = ":" + left.line + ":S.0";
    struct {
        const char *name;
        std::string label;
        Login named;
        std::u16string station;
        std::string address;
    } cases[] = {
        {"screen, attached", heldLabel, {USER_PROCESS, logins.pid, held.line.c_str(),
         "198.51.100.4", "198.51.100.4"}, std::u16string(held.line.begin(), held.line.end()),
         "2:0000c63364040000000000000000000000000000"},
        {"screen within mosh", ":" + held.line + ":S.1", {USER_PROCESS, logins.pid,
         held.line.c_str(), "192.0.2.3 via mosh [7]", nullptr},
         std::u16string(held.line.begin(), held.line.end()),
         "2:0000c00002030000000000000000000000000000"},
        // (Run inside a login, the test's audit session names the
        // login's record, as it would the login that started screen.)
        {"screen, a terminal it has left", leftLabel, {USER_PROCESS, logins.pid,
         left.line.c_str(), "198.51.100.4", "198.51.100.4"},
         std::u16string(left.line.begin(), left.line.end()),
         InAuditSession() ? "2:0000c63364040000000000000000000000000000" : "error"},
        {"xterm on an xrdp display", ":10.0", {USER_PROCESS, Bystander(), "xrdp:10",
         "::ffff:192.0.2.7", nullptr}, u"xrdp:10", "2:0000c00002070000000000000000000000000000"},
        {"xterm on display unix:11", "unix:11.0", {USER_PROCESS, Bystander(), ":11", "192.0.2.9",
         "192.0.2.9"}, u":11", "2:0000c00002090000000000000000000000000000"},
        {"xterm on a remote display", ":11", {USER_PROCESS, Bystander(), ":11", "192.0.2.9", "192.0.2.9"},
         u":11", "2:0000c00002090000000000000000000000000000"},
        {"a display's own record gone", ":11", {USER_PROCESS, OTHER, ":11", "192.0.2.9", "192.0.2.9"},
         u"", "error"},
        {"xterm on the local display", ":0.0", {USER_PROCESS, Bystander(), ":0", ":0", nullptr}, u"",
         CONSOLE},
        {"xterm on a display logged in locally", ":1", {USER_PROCESS, Bystander(), ":1", "", nullptr},
         u"", CONSOLE},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Add({USER_PROCESS, getpid(), own.Line(), c.label.c_str(), nullptr});
        records.Add(c.named);
        if (c.address == "error")
            EXPECT_EQ(Said(Query(WTSClientAddress)), "error 7022");
        else
            ExpectSession(c.station, c.address);
    }
}

TEST(SessionApi, LabelsAreNeverClients)
{
    // The process's own record holds a label that names no login, or a
    // login that is not there (a terminal screen has left, a display
    // without a record); another process's record is a login.
    // (hostfield_test reads every kind of label.)
    const char *labels[] = {"tmux(19450).%0", ":pts/1:S.0", ":10.0"};
    Terminal own;
    for (const char *label : labels) {
        SCOPED_TRACE(label);
        Records records;
        records.Add({USER_PROCESS, OTHER, "rovother", "198.51.100.1", "198.51.100.1"});
        records.Add({USER_PROCESS, getpid(), own.Line(), label, nullptr});
        for (WTS_INFO_CLASS infoClass : {WTSWinStationName, WTSClientAddress}) {
            Answer a = Query(infoClass);
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.error, (DWORD)ERROR_CTX_WINSTATION_NOT_FOUND);
        }
    }
}

TEST(SessionApi, DisplaysOfThisMachineNameNoLogin)
{
    // The process's record is a terminal on a display this machine serves
    // over TCP (SSH's X forwarding: "localhost:10.0"); its number names no
    // login, and the parent's record answers.
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string own = std::string(host) + ":10.0";
    std::string label = std::string(host).substr(0, std::string(host).find('.')) + ":10";
    std::string upper = own;
    for (char &ch : upper)
        ch = (char)toupper((unsigned char)ch);
    const char *displays[] = {"localhost:10.0", "LocalHost:10", "127.0.0.1:10.0", "127.8.9.10:11",
                              "::1:10.0",       own.c_str(),    label.c_str(),    upper.c_str()};
    Terminal mine;
    for (const char *display : displays) {
        SCOPED_TRACE(display);
        Records records;
        records.Add({USER_PROCESS, getppid(), "rovparent", "192.0.2.1", "192.0.2.1"});
        records.Add({USER_PROCESS, getpid(), mine.Line(), display, nullptr});
        records.Add({USER_PROCESS, Bystander(), ":10", "198.51.100.10", "198.51.100.10"});
        EXPECT_EQ(Said(Query(WTSClientAddress)), "2:0000c00002010000000000000000000000000000");
    }
}

TEST(SessionApi, NearestAncestorWins)
{
    Records records;
    records.Add({USER_PROCESS, getppid(), "rovparent", "192.0.2.1", "192.0.2.1"});
    EXPECT_EQ(Query(WTSWinStationName).text, u"rovparent");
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
        if (c.login.pid == 0)
            c.login.pid = getpid();
        records.Add(c.login);
        for (WTS_INFO_CLASS infoClass : {WTSWinStationName, WTSClientAddress}) {
            Answer a = Query(infoClass);
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.error, (DWORD)ERROR_CTX_WINSTATION_NOT_FOUND);
        }
    }
    recordsPath = "/nonexistent/utmp";
    Answer a = Query(WTSWinStationName);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, (DWORD)ERROR_CTX_WINSTATION_NOT_FOUND);
}

TEST(SessionApi, UnreadableRecordsAreAccessDenied)
{
    // Records that cannot be read: a file of mode 600 (as root the mode
    // alone does not keep it from being read, so the query gives up root
    // first), a directory, and a FIFO no one writes, which must not hold
    // the query (an alarm ends one that waits).  No logind runs for the
    // test, so nothing else answers.
    enum Kind { MODE_600, DIRECTORY, FIFO };
    struct {
        const char *name;
        Kind kind;
    } cases[] = {{"mode 600", MODE_600}, {"a directory", DIRECTORY}, {"a FIFO", FIFO}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Add({USER_PROCESS, getpid(), "rovtest8", "192.0.2.7", "192.0.2.7"});
        chmod(records.path, 0600);
        if (c.kind != MODE_600)
            unlink(records.path);
        if (c.kind == DIRECTORY) {
            ASSERT_EQ(mkdir(records.path, 0755), 0);
        }
        if (c.kind == FIFO) {
            ASSERT_EQ(mkfifo(records.path, 0644), 0);
        }
        const Kind kind = c.kind;
        EXPECT_EQ(QueryInChild([kind] {
                      alarm(5);
                      if (kind == MODE_600 && getuid() == 0 &&
                          setresuid(65534, 65534, 65534) != 0)
                          _exit(3);
                  }),
                  "error 5");
        if (c.kind == DIRECTORY)
            rmdir(records.path);
    }
}

// The address query's answer in a child whose controlling terminal is the
// pseudo-terminal given, its standard streams all pointing elsewhere.
std::string QueryOnTerminal(int terminal)
{
    return QueryInChild([terminal] {
        setsid();
        ioctl(terminal, TIOCSCTTY, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(terminal);
    });
}

TEST(SessionApi, ControllingTerminalWinsOverRedirection)
{
    // The terminal's line holds records of live processes and of gone
    // ones (ghosts: logins that ended without closing their record).  The
    // newest live one is the line's; failing one, the parent's record
    // (192.0.2.1) answers.
    const std::string parent = "2:0000c00002010000000000000000000000000000";
    const std::string live = "2:0000cb0071050000000000000000000000000000";   // 203.0.113.5
    const std::string older = "2:0000c63364070000000000000000000000000000";  // 198.51.100.7
    // The live logins: the test, and a process of its own, both holding
    // the terminal's master.
    Terminal terminal;
    Holder login;
    struct Held {
        pid_t pid;
        const char *host;
        long time;
    };
    struct {
        const char *name;
        std::vector<Held> line;
        std::string answer;
    } cases[] = {
        {"a live login", {{login.pid, "203.0.113.5", 100}}, live},
        {"a ghost before it, newer", {{OTHER, "192.0.2.66", 200}, {login.pid, "203.0.113.5", 100}},
         live},
        {"a ghost after it, newer", {{login.pid, "203.0.113.5", 100}, {OTHER, "192.0.2.66", 200}},
         live},
        {"a ghost alone", {{OTHER, "192.0.2.66", 200}}, parent},
        {"a ghost of a console login", {{OTHER, "", 200}}, parent},
        {"two live logins: the newer", {{getpid(), "198.51.100.7", 100},
         {login.pid, "203.0.113.5", 300}}, live},
        {"two live logins: the newer, first", {{login.pid, "203.0.113.5", 300},
         {getpid(), "198.51.100.7", 100}}, live},
        {"two live logins: the older gone", {{getpid(), "198.51.100.7", 400},
         {OTHER, "203.0.113.5", 500}}, older},
    };
    // (The records are written after their processes started.)
    const long now = time(nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Add({USER_PROCESS, getpid(), "rovparent", "192.0.2.1", "192.0.2.1"});
        for (const Held &h : c.line)
            records.Add({USER_PROCESS, h.pid, terminal.Line(), h.host, nullptr, now + h.time});
        EXPECT_EQ(QueryOnTerminal(terminal.slave), c.answer);
    }
}

const char *const PARENT_ADDRESS = "2:0000c00002010000000000000000000000000000"; // 192.0.2.1
const char *const LINE_ADDRESS = "2:0000cb0071050000000000000000000000000000";   // 203.0.113.5

// The login finder counts a process's start in the kernel's ticks for
// programs, 100 a second, without asking for them at every run.
TEST(SessionApi, ProcessStartsAreCountedInTheSystemsTicks)
{
    EXPECT_EQ(sysconf(_SC_CLK_TCK), 100);
}

TEST(SessionApi, ARecordsProcessStartedNoLaterThanTheRecord)
{
    // The terminal's record names a process started just now, between
    // `before` and `after`; it is that record's only if it started no
    // later than the record was written, give or take five seconds.
    // Failing it, the parent's record (without a time) answers.
    // (Forked with the terminal's master: the process holds the line.)
    Terminal terminal;
    const long before = time(nullptr);
    pid_t fresh = fork();
    ASSERT_GE(fresh, 0);
    if (fresh == 0) {
        pause();
        _exit(0);
    }
    const long after = time(nullptr) + 1;
    struct {
        const char *name;
        long time;
        std::string answer;
    } cases[] = {
        {"a record without a time: its process lives", 0, LINE_ADDRESS},
        {"a record written a minute after its process started", after + 60, LINE_ADDRESS},
        {"a record written an hour before the process started: a ghost whose pid is taken",
         before - 3600, PARENT_ADDRESS},
        {"written 4 s before the process started: within the tolerance", after - 4,
         LINE_ADDRESS},
        {"written 6 s before the process started: beyond it", before - 6, PARENT_ADDRESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Add({USER_PROCESS, getpid(), "rovparent", "192.0.2.1", "192.0.2.1"});
        records.Add({USER_PROCESS, fresh, terminal.Line(), "203.0.113.5", nullptr, c.time});
        EXPECT_EQ(QueryOnTerminal(terminal.slave), c.answer);
    }
    kill(fresh, SIGKILL);
    waitpid(fresh, nullptr, 0);
}

// For a query in a child: /proc mounted afresh to hide other users'
// processes (where hidden), in a mount namespace of the child's own, then
// the child as nobody.  Returns 0, or the exit status that says which
// failed.
int HideOthersAsNobody(bool hidden)
{
    if (hidden && (unshare(CLONE_NEWNS) != 0 ||
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0))
        return 5;
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        return 6;
    return 0;
}

TEST(SessionApi, AProcessSeenOnlyThroughEperm)
{
    NEED_ROOT("to mount /proc and to run as another user");
    // The query runs as nobody, where /proc shows all processes or, in a
    // mount namespace of its own, hides other users' (hidepid=2).  The
    // terminal's record, an hour old, names root's process that started
    // the query's session (the test, as a terminal program starts its
    // shell's), started in this run: seen, it is a ghost whose pid is
    // taken; hidden, only kill() tells that it lives (EPERM), and it is
    // tested for life, and for the line by what the query knows of its
    // own session.  A record of no process is a ghost either way.
    struct {
        const char *name;
        bool hidden;
        pid_t pid;
        std::string answer;
    } cases[] = {
        {"seen", false, getpid(), PARENT_ADDRESS},
        {"hidden", true, getpid(), LINE_ADDRESS},
        {"hidden, no process", true, OTHER, PARENT_ADDRESS},
    };
    Terminal terminal;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Add({USER_PROCESS, getpid(), "rovparent", "192.0.2.1", "192.0.2.1"});
        records.Add({USER_PROCESS, c.pid, terminal.Line(), "203.0.113.5", nullptr,
                     time(nullptr) - 3600});
        chmod(records.path, 0644);
        const int slave = terminal.slave;
        const bool hidden = c.hidden;
        EXPECT_EQ(QueryInChild([slave, hidden] {
                      setsid();
                      ioctl(slave, TIOCSCTTY, 0);
                      if (int failed = HideOthersAsNobody(hidden))
                          _exit(failed);
                  }),
                  c.answer);
    }
}

// Gives the calling process a new audit login session, as pam_loginuid
// does at a login: as root, writing its login uid.
bool NewAuditSession()
{
    int fd = open("/proc/self/loginuid", O_WRONLY);
    bool ok = fd >= 0 && write(fd, "0", 1) == 1;
    if (fd >= 0)
        close(fd);
    return ok;
}

TEST(SessionApi, AuditSessionTiesDetachedProcesses)
{
    NEED_ROOT("to start audit login sessions");
    // Who holds each record: the querying process, one of two other live
    // processes of its audit session (neither its ancestor), its parent
    // (the test, of another session), or no live process.
    enum Holder { SELF, SIBLING1, SIBLING2, PARENT, GONE };
    struct Held {
        Holder holder;
        short type;
        const char *line, *host;
    };
    struct {
        const char *name;
        std::vector<Held> records;
        std::string answer; // Hex of the address, or the error
    } cases[] = {
        {"the session's one login", {{SIBLING1, USER_PROCESS, "rovs1", "192.0.2.5"}},
         "2:0000c00002050000000000000000000000000000"},
        {"two logins naming one client", {{SIBLING1, USER_PROCESS, "rovs1", "192.0.2.5"},
         {SIBLING2, USER_PROCESS, "rovs2", "192.0.2.5"}},
         "2:0000c00002050000000000000000000000000000"},
        {"two logins naming two clients: ambiguous",
         {{SIBLING1, USER_PROCESS, "rovs1", "192.0.2.5"},
          {SIBLING2, USER_PROCESS, "rovs2", "198.51.100.3"}}, "error 7022"},
        {"ambiguous: the nearest ancestor of another session is not asked",
         {{PARENT, USER_PROCESS, "rovp", "198.51.100.1"},
          {SIBLING1, USER_PROCESS, "rovs1", "192.0.2.5"},
          {SIBLING2, USER_PROCESS, "rovs2", "198.51.100.3"}}, "error 7022"},
        {"an ancestor's login wins", {{SIBLING1, USER_PROCESS, "rovs1", "192.0.2.5"},
         {SIBLING2, USER_PROCESS, "rovs2", "198.51.100.3"},
         {SELF, USER_PROCESS, "rovs3", "203.0.113.9"}},
         "2:0000cb0071090000000000000000000000000000"},
        {"the session wins over an ancestor of another session",
         {{PARENT, USER_PROCESS, "rovp", "198.51.100.1"},
          {SIBLING1, USER_PROCESS, "rovs1", "192.0.2.5"}},
         "2:0000c00002050000000000000000000000000000"},
        {"no login of the session: the nearest ancestor's",
         {{PARENT, USER_PROCESS, "rovp", "198.51.100.1"}},
         "2:0000c63364010000000000000000000000000000"},
        {"labels aside, and logins ended or gone",
         {{SIBLING1, USER_PROCESS, "rovs1", "tmux(1).%0"},
          {SIBLING2, DEAD_PROCESS, "rovs2", "192.0.2.5"},
          {GONE, USER_PROCESS, "rovs3", "192.0.2.6"}}, "error 7022"},
    };

    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(answers[0]);
        setsid(); // no controlling terminal
        if (!NewAuditSession())
            _exit(3);
        pid_t holders[5] = {getpid(), 0, 0, getppid(), OTHER};
        for (int i = SIBLING1; i <= SIBLING2; i++) {
            holders[i] = fork();
            if (holders[i] == 0) {
                pause();
                _exit(0);
            }
        }
        // Each case alone, then behind 100 records of gone processes: so
        // many that the session's processes are found by listing /proc
        // rather than by asking each record's; the answers are the same.
        std::vector<struct utmpx> stale;
        for (int i = 0; i < 100; i++) {
            std::string line = "rovold" + std::to_string(i);
            stale.push_back(MakeRecord({USER_PROCESS, OTHER, line.c_str(), "198.51.100.99",
                                        "198.51.100.99"}));
        }
        std::string all;
        for (size_t filler : {(size_t)0, stale.size()}) {
            for (const auto &c : cases) {
                Records records;
                std::vector<struct utmpx> file(stale.begin(), stale.begin() + (long)filler);
                for (const Held &h : c.records)
                    file.push_back(MakeRecord({h.type, holders[h.holder], h.line, h.host, nullptr}));
                records.Write(file);
                all += Said(Query(WTSClientAddress)) + "\n";
            }
        }
        kill(holders[SIBLING1], SIGKILL);
        kill(holders[SIBLING2], SIGKILL);
        if (write(answers[1], all.data(), all.size()) != (ssize_t)all.size())
            _exit(4);
        _exit(0);
    }
    close(answers[1]);
    std::string all;
    char buffer[512];
    ssize_t n;
    while ((n = read(answers[0], buffer, sizeof buffer)) > 0)
        all.append(buffer, (size_t)n);
    close(answers[0]);
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "writing /proc/self/loginuid failed";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    size_t pos = 0;
    for (const char *behind : {"alone", "behind 100 stale records"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + behind);
            size_t end = all.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(all.substr(pos, end - pos), c.answer);
            pos = end + 1;
        }
    }
}

TEST(SessionApi, AWindowBelongsToTheClientAttachedNow)
{
    // A pane of a tmux server (a stand-in of the test's own) with clients
    // attached, each on a terminal whose record names its login.  Where
    // they name different clients, the terminal with the newest input
    // (its access time) tells; the same second cannot.  With nobody
    // attached and the starting login gone, the pane is a remote login
    // whose client is not known.
    const long now = (long)time(nullptr);
    struct Attached {
        const char *address;
        long input; // seconds before now
    };
    struct {
        const char *name;
        std::vector<Attached> clients;
        std::string said;
    } cases[] = {
        {"one client", {{"100.64.0.21", 5}}, "2:0000644000150000000000000000000000000000"},
        {"two clients naming one", {{"100.64.0.21", 3600}, {"100.64.0.21", 5}},
         "2:0000644000150000000000000000000000000000"},
        {"the first has the newest input", {{"100.64.0.21", 5}, {"100.64.0.22", 3600}},
         "2:0000644000150000000000000000000000000000"},
        {"the second has the newest input", {{"100.64.0.21", 3600}, {"100.64.0.22", 5}},
         "2:0000644000160000000000000000000000000000"},
        {"three, the newest in the middle",
         {{"100.64.0.21", 3600}, {"100.64.0.22", 5}, {"100.64.0.23", 60}},
         "2:0000644000160000000000000000000000000000"},
        {"input in the same second", {{"100.64.0.21", 60}, {"100.64.0.22", 60}}, "error 1168"},
        {"nobody attached", {}, "error 1168"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        std::vector<Terminal> terminals(c.clients.size());
        std::vector<int> slaves;
        Holder logins; // the clients' logins, holding their terminals
        // The login that started the server, gone.
        records.Add({USER_PROCESS, OTHER, "pts/75", "100.64.0.20", "100.64.0.20", now});
        for (size_t i = 0; i < c.clients.size(); i++) {
            const Terminal &t = terminals[i];
            records.Add({USER_PROCESS, logins.pid, t.line.c_str(), c.clients[i].address,
                         c.clients[i].address, now});
            struct timespec times[2] = {{now - c.clients[i].input, 0}, {0, UTIME_OMIT}};
            ASSERT_EQ(utimensat(AT_FDCWD, ("/dev/" + t.line).c_str(), times, 0), 0);
            slaves.push_back(t.slave);
        }
        EXPECT_EQ(RunInPane(slaves, [] { return Said(Query(WTSClientAddress)); }), c.said);
    }
}

TEST(SessionApi, HiddenProcessesLoginsByTheirTerminals)
{
    NEED_ROOT("for audit sessions, /proc mounts and another user");
    // In an audit session of its own, as nobody and without a terminal,
    // the query has a sibling of its session, nobody's too, whose
    // controlling terminal (or none) holds a record of a process of
    // root's: the login program that started the sibling's session (its
    // parent, as login(1) is its shell's), or a stranger that has nothing
    // to do with the line.  Where /proc hides root's processes
    // (hidepid=2) the login's record is the session's login, found by the
    // sibling's terminal; the stranger's is not, though kill() says it
    // lives.  Where /proc shows them, neither holds the line as far as
    // the query can tell, and nothing names one.
    struct {
        const char *name;
        bool hidden, sibling_has_terminal, stranger;
        std::string answer;
    } cases[] = {
        {"hidden: the terminal of the session's visible process", true, true, false,
         LINE_ADDRESS},
        {"hidden: a stranger's record on that terminal", true, true, true, "error 7022"},
        {"hidden: no process of the session holds the terminal", true, false, false,
         "error 7022"},
        {"seen: the record's process holds no line of the query's", false, true, false,
         "error 7022"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal;
        Records records;
        chmod(records.path, 0644);
        const int slave = terminal.slave;
        const bool hidden = c.hidden, holds = c.sibling_has_terminal, stranger = c.stranger;
        const std::string line = terminal.line;
        const pid_t other = Bystander();
        EXPECT_EQ(QueryInChild([slave, hidden, holds, stranger, line, other] {
                      setsid();
                      int ready[2], alive[2];
                      if (!NewAuditSession() || pipe(ready) != 0 || pipe(alive) != 0)
                          _exit(3);
                      pid_t login = fork();
                      if (login == 0) {
                          // It holds nothing of the query's but the
                          // terminal, and ends the sibling, then itself,
                          // when the query has gone.
                          for (int fd = 3; fd < 64; fd++)
                              if (fd != slave && fd != ready[1] && fd != alive[0])
                                  close(fd);
                          pid_t sibling = fork();
                          if (sibling == 0) {
                              close(alive[0]);
                              setsid();
                              if (holds)
                                  ioctl(slave, TIOCSCTTY, 0);
                              // Seen by its user, as a process that ran a
                              // program is.
                              if (setresgid(65534, 65534, 65534) != 0 ||
                                  setresuid(65534, 65534, 65534) != 0 ||
                                  prctl(PR_SET_DUMPABLE, 1) != 0)
                                  _exit(4);
                              if (write(ready[1], "R", 1) == 1)
                                  pause();
                              _exit(0);
                          }
                          char end;
                          while (read(alive[0], &end, 1) < 0)
                              ;
                          kill(sibling, SIGKILL);
                          waitpid(sibling, nullptr, 0);
                          _exit(0);
                      }
                      close(alive[0]);
                      char byte;
                      if (login < 0 || read(ready[0], &byte, 1) != 1)
                          _exit(4);
                      struct utmpx r = MakeRecord({USER_PROCESS, stranger ? other : login,
                                                   line.c_str(), "203.0.113.5", nullptr,
                                                   time(nullptr)});
                      setutxent();
                      if (pututxline(&r) == nullptr)
                          _exit(4);
                      endutxent();
                      if (int failed = HideOthersAsNobody(hidden))
                          _exit(failed);
                  }),
                  c.answer);
    }
}

TEST(SessionApi, RejectsWhatItDoesNotServe)
{
    Records records;
    records.Add({USER_PROCESS, getpid(), "rovtest9", "192.0.2.7", "192.0.2.7"});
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
    DWORD bytes;
    SetLastError(0);
    EXPECT_FALSE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                             WTSWinStationName, nullptr, &bytes));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

} // namespace
