// What the login finder reads of processes: the calling process's own
// facts, asked of the kernel and its terminal, as its stat file gives
// them, with a controlling terminal and without; and a lineage read only
// as far as it is asked, which ends as the whole one read at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

namespace {

// What a child found: its own facts both ways.
struct Facts {
    int read;
    struct ProcessStat own, file;
};

// Makes the calling process a session leader whose controlling terminal
// is a new pseudo-terminal.  Returns 0, or -1.
int TakeTerminal(void)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || setsid() < 0)
        return -1;
    int slave = open(ptsname(master), O_RDWR);
    return slave >= 0 && ioctl(slave, TIOCSCTTY, 0) == 0 ? 0 : -1;
}

// Runs `setup` in a child, then reads its facts there: its own as the
// finder asks them (no field beyond the four), and its stat file's.
template <typename Setup> Facts FactsIn(Setup setup)
{
    Facts facts;
    int pipes[2];
    memset(&facts, 0, sizeof facts);
    if (pipe(pipes) != 0)
        return facts;
    pid_t child = fork();
    if (child == 0) {
        Facts found;
        memset(&found, 0, sizeof found);
        found.read = setup() == 0 && ReadProcessStat(0, 0, &found.own) == 0 &&
                     ReadProcessStat(0, STAT_NAME, &found.file) == 0;
        _exit(write(pipes[1], &found, sizeof found) == sizeof found ? 0 : 1);
    }
    close(pipes[1]);
    if (read(pipes[0], &facts, sizeof facts) != sizeof facts)
        facts.read = 0;
    close(pipes[0]);
    waitpid(child, NULL, 0);
    return facts;
}

TEST(OwnFacts, AsTheStatFileGivesThem)
{
    struct {
        const char *name;
        int (*setup)(void);
        int terminal; // whether the process has one
    } cases[] = {
        {"a session of its own, no terminal", [] { return setsid() < 0 ? -1 : 0; }, 0},
        {"a pseudo-terminal's session, in the foreground", [] { return TakeTerminal(); }, 1},
        {"a pseudo-terminal's session, from a group in the background",
         [] {
             if (TakeTerminal() != 0)
                 return -1;
             // The session's leader stays in the foreground; its child
             // takes a group of its own and reads there.
             pid_t child = fork();
             if (child != 0) {
                 int status;
                 waitpid(child, &status, 0);
                 _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
             }
             return setpgid(0, 0);
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Facts facts = FactsIn(c.setup);
        ASSERT_TRUE(facts.read);
        EXPECT_EQ(facts.own.parent, facts.file.parent);
        EXPECT_EQ(facts.own.leader, facts.file.leader);
        EXPECT_EQ(facts.own.terminal, facts.file.terminal);
        EXPECT_EQ(facts.own.foreground, facts.file.foreground);
        EXPECT_EQ(facts.own.terminal != 0, c.terminal);
    }
}

// A process gone, for a pid no process has now (as most records' are).
pid_t GonePid(void)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, NULL, 0);
    return child;
}

TEST(Lineage, ReadAsFarAsAsked)
{
    struct Lineage begun, whole;

    Ancestors(getpid(), getppid(), &whole);
    ASSERT_GE(whole.depth, 3) << "the test runs below a shell or ctest, below pid 1";
    BeginLineage(getpid(), getppid(), &begun);
    EXPECT_EQ(begun.depth, 1);
    EXPECT_EQ(LineageIndex(&begun, getpid()), 0);

    // A gone process is none, and no reason to read on.
    EXPECT_EQ(LineageIndex(&begun, GonePid()), MAX_ANCESTORS);
    EXPECT_EQ(begun.depth, 1);

    // An ancestor is read up to, and no further.
    EXPECT_EQ(LineageIndex(&begun, whole.pid[2]), 2);
    EXPECT_EQ(begun.depth, 3);
    EXPECT_TRUE(LineageReaches(&begun, 1));
    EXPECT_EQ(begun.depth, 3);

    // A living process that is none reads it whole, as read at once.
    pid_t other = fork();
    if (other == 0) {
        pause();
        _exit(0);
    }
    EXPECT_EQ(LineageIndex(&begun, other), MAX_ANCESTORS);
    kill(other, SIGKILL);
    waitpid(other, NULL, 0);
    EXPECT_EQ(begun.next, 0);
    ASSERT_EQ(begun.depth, whole.depth);
    for (int i = 0; i < whole.depth; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(begun.pid[i], whole.pid[i]);
        EXPECT_STREQ(begun.name[i], whole.name[i]);
        EXPECT_EQ(begun.seen[i], whole.seen[i]);
    }
    EXPECT_FALSE(LineageReaches(&begun, whole.depth));
}

} // namespace
