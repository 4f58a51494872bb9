// The choice among a multiplexer's clients, over facts of the test's
// making; the reading of a tmux server's answer; and a stand-in tmux
// server (tests/doubles/tmux.cpp) whose scripted word on its clients is
// checked against the kernel's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

#include "multiplexers.h"
#include "peers.h"
#include "tmux.h"

namespace {

// A client: its login (clients with the same number name the same
// login), its terminal's input, whether read-only, tmux's activity, and
// whether it runs inside the server.
struct Fact {
    long login;
    long long input;
    int readonly;
    long long activity;
    int inside;
};

struct ChoiceCase {
    const char *name;
    std::vector<Fact> clients;
    long expected;
};

long Choose(const std::vector<Fact> &facts)
{
    std::vector<AttachedClient> clients;
    std::vector<long> logins;
    for (const Fact &f : facts) {
        AttachedClient c;
        memset(&c, 0, sizeof c);
        c.pid = 100 + (pid_t)clients.size();
        c.input = f.input;
        c.readonly = f.readonly;
        c.activity = f.activity;
        c.inside = f.inside;
        clients.push_back(c);
        // The first client naming the same login.
        long first = (long)logins.size();
        for (size_t i = 0; i < logins.size(); i++)
            if (facts[i].login == f.login) {
                first = logins[i];
                break;
            }
        logins.push_back(first);
    }
    return ChooseAttached(clients.data(), logins.data(), (long)clients.size());
}

TEST(ChooseAttached, Table)
{
    const ChoiceCase cases[] = {
        {"nobody", {}, CHOICE_NOBODY},
        {"one client", {{1, 100, 0, 50, 0}}, 0},
        {"the newest input", {{1, 100, 0, 50, 0}, {2, 200, 0, 40, 0}}, 1},
        {"two clients of one login, whatever their input", {{1, 100, 0, -1, 0}, {1, -1, 0, -1, 0}}, 0},
        {"the same access time, told apart by tmux's activity",
         {{1, 100, 0, 50, 0}, {2, 100, 0, 60, 0}}, 1},
        {"tmux's activity never outweighs the terminals'",
         {{1, 100, 0, 90, 0}, {2, 200, 0, 10, 0}}, 1},
        {"the same access time and activity: tied", {{1, 100, 0, 50, 0}, {2, 100, 0, 50, 0}},
         CHOICE_TIED},
        {"the same access time, no activity known: tied",
         {{1, 100, -1, -1, 0}, {2, 100, -1, -1, 0}}, CHOICE_TIED},
        {"an unreadable terminal of another login: tied", {{1, 100, 0, 50, 0}, {2, -1, 0, 50, 0}},
         CHOICE_TIED},
        {"a read-only client typed last, beside a read-write one",
         {{1, 100, 0, 50, 0}, {2, 300, 1, 300, 0}}, 0},
        {"read-only clients alone: the newest of them", {{1, 100, 1, 50, 0}, {2, 300, 1, 60, 0}},
         1},
        {"a mode not known counts as read-write", {{1, 100, -1, -1, 0}, {2, 300, 1, 300, 0}}, 0},
        {"a client inside the server typed last is passed over",
         {{1, 100, 0, 50, 0}, {2, 300, 0, 300, 1}}, 0},
        {"many loop clients beside one real one",
         {{3, 900, 0, 900, 1}, {3, 900, 0, 900, 1}, {3, 900, 0, 900, 1}, {2, 10, 1, 10, 0}}, 3},
        {"only clients inside the server: nobody", {{1, 100, 0, 50, 1}, {2, 300, 0, 300, 1}},
         CHOICE_NOBODY},
        {"a read-only client inside does not make the rest read-only",
         {{1, 100, 1, 50, 0}, {2, 300, 0, 300, 1}}, 0},
        {"three logins, the newest in the middle",
         {{1, 100, 0, 1, 0}, {2, 500, 0, 1, 0}, {3, 400, 0, 1, 0}}, 1},
        {"the newest tied with a third", {{1, 100, 0, 1, 0}, {2, 500, 0, 1, 0}, {3, 500, 0, 1, 0}},
         CHOICE_TIED},
        {"the newest and another client of its own login", {{1, 100, 0, 1, 0}, {2, 500, 0, 1, 0},
         {2, 500, 0, 1, 0}}, 1},
    };
    for (const ChoiceCase &c : cases)
        EXPECT_EQ(Choose(c.clients), c.expected) << c.name;
}

struct AnswerCase {
    const char *name;
    const char *answer;
    pid_t pane;
    long count;
    const char *clients; // "PID:READONLY:ACTIVITY:SHOWN " each
};

std::string Describe(const TmuxClient *clients, long count)
{
    std::string text;
    for (long i = 0; i < count; i++)
        text += std::to_string(clients[i].pid) + ":" + std::to_string(clients[i].readonly) + ":" +
                std::to_string(clients[i].activity) + ":" + std::to_string(clients[i].shown) + " ";
    return text;
}

TEST(ReadTmuxAnswer, Table)
{
    const AnswerCase cases[] = {
        {"two sessions, a client on each", "c 10 0 1700000000 $0\nc 11 1 1700000005 $1\np 20 $0\np 21 $1\n",
         20, 2, "10:0:1700000000:1 11:1:1700000005:0 "},
        {"a pane shown in two grouped sessions", "c 10 0 5 $0\nc 11 0 6 $3\nc 12 0 7 $4\np 20 $0\np 20 $3\np 22 $4\n",
         20, 3, "10:0:5:1 11:0:6:1 12:0:7:0 "},
        {"no client", "p 20 $0\n", 20, 0, ""},
        {"the pane in no session: not the server asked", "c 10 0 5 $0\np 21 $0\n", 20, -1, ""},
        {"a line cut short", "c 10 0 5 $0\np 20 $0", 20, -1, ""},
        {"another version's format", "c 10 0 5 main\np 20 $0\n", 20, -1, ""},
        {"a mode that is neither", "c 10 2 5 $0\np 20 $0\n", 20, -1, ""},
        {"pid 0", "c 0 0 5 $0\np 20 $0\n", 20, -1, ""},
        {"an error message", "no server running on /tmp/x\n", 20, -1, ""},
        {"empty", "", 20, -1, ""},
    };
    for (const AnswerCase &c : cases) {
        TmuxClient *clients = NULL;
        long count = ReadTmuxAnswer(c.answer, strlen(c.answer), c.pane, &clients);
        EXPECT_EQ(count, c.count) << c.name;
        if (count >= 0) {
            EXPECT_EQ(Describe(clients, count), c.clients) << c.name;
        }
        free(clients);
    }
}

// No process is named likely: the kernel's search looks everywhere.
long NoneLikely(void *, pid_t **likely)
{
    *likely = nullptr;
    return 0;
}

// A child that connects to the socket and waits: a client holding the far
// end of a connection the server accepted.
pid_t ConnectedClient(const std::string &path)
{
    pid_t pid = fork();
    if (pid == 0) {
        struct sockaddr_un address;
        memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path.c_str());
        // The socket's file is there once bound, a moment before the
        // server listens: a refused connection is tried again, for at
        // most ten seconds.
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; i++) {
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd >= 0 && connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
                close(fd);
                fd = -1;
                usleep(20000);
            }
        }
        if (fd < 0)
            _exit(1);
        alarm(30);
        pause();
        _exit(0);
    }
    return pid;
}

// The server holds its listener and the connection it accepted.
bool Accepted(pid_t server)
{
    unsigned long *held = nullptr;
    long n = ProcessSockets(server, &held);
    free(held);
    return n >= 2;
}

TEST(TmuxServer, ItsWordCheckedAgainstTheKernels)
{
    // Where every client the server names holds the far end of one of its
    // connections, its word answers (the session, the mode, the
    // activity); where one does not, or its answer cannot be read, the
    // kernel's facts alone: the connection's holder, its mode unknown.
    char dir[] = "/tmp/rovandel-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string socket = std::string(dir) + "/default";
    pid_t server;
    char *const argv[] = {(char *)"tmux", (char *)"serve", (char *)socket.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&server, STANDIN_TMUX, nullptr, nullptr, argv, environ), 0);
    struct stat st;
    for (int i = 0; i < 500 && stat(socket.c_str(), &st) != 0; i++)
        usleep(20000);
    pid_t client = ConnectedClient(socket);
    // However the test ends: its processes ended, its folder removed.
    struct Cleanup {
        pid_t server, client;
        std::string dir;
        ~Cleanup()
        {
            kill(client, SIGKILL);
            kill(server, SIGKILL);
            waitpid(client, nullptr, 0);
            waitpid(server, nullptr, 0);
            unlink((dir + "/default.answer").c_str());
            unlink((dir + "/default").c_str());
            rmdir(dir.c_str());
        }
    } cleanup{server, client, dir};
    // A busy machine may take its time; a setup that never got there fails
    // as such, not as a wrong answer.
    for (int i = 0; i < 500 && !Accepted(server); i++)
        usleep(20000);
    ASSERT_TRUE(Accepted(server)) << "the stand-in server never accepted its client";
    const pid_t pane = 4242;
    const std::string c = std::to_string(client), me = std::to_string(getpid());
    struct {
        const char *name;
        std::string answer;
        long count;
        pid_t pid;
        int readonly;
        long long activity;
    } cases[] = {
        {"tmux's word holds", "c " + c + " 1 1700000000 $0\np 4242 $0\n", 1, client, 1,
         1700000000},
        {"a client of another session", "c " + c + " 0 1700000000 $1\np 4242 $0\n", 0, 0, 0,
         0},
        {"a client named who holds no end", "c " + me + " 0 1700000000 $0\np 4242 $0\n", 1,
         client, -1, -1},
        {"beside one that holds one", "c " + c + " 0 5 $0\nc " + me + " 0 6 $0\np 4242 $0\n",
         1, client, -1, -1},
        {"the pane in no session", "c " + c + " 1 5 $0\np 4243 $0\n", 1, client, -1, -1},
        {"no answer", "", 1, client, -1, -1},
    };
    struct Multiplexer mux = {MULTIPLEXER_TMUX, server, getuid(), pane, "tmux"};
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::ofstream(socket + ".answer") << k.answer;
        struct AttachedClient *clients = nullptr;
        long count = AttachedClients(&mux, NoneLikely, nullptr, &clients);
        ASSERT_EQ(count, k.count);
        if (count == 1) {
            EXPECT_EQ(clients[0].pid, k.pid);
            EXPECT_EQ(clients[0].readonly, k.readonly);
            EXPECT_EQ(clients[0].activity, k.activity);
            EXPECT_EQ(clients[0].inside, 0);
        }
        free(clients);
    }
}

} // namespace
