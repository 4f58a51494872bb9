// The login records file as the login finder reads it, through the
// session API's query: whole records in chunks whatever the file's size,
// a writer's lock waited for a second at most, one lookup for a process
// while the file is unchanged, and the records screen took kept beside
// the lines looked up; and an ancestor's record tested with what the
// lineage read answers as its process's stat read anew.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "process.h"
#include "queries.h"
#include "records.h"

namespace {

const char *const SELF_ADDRESS = "2:0000c000024d0000000000000000000000000000"; // 192.0.2.77

TEST(RecordsFile, WholeRecordsOnlyWhateverTheFileSize)
{
    // `count` records of other processes, the process's own at `at` (none
    // when at < 0), then `tail` bytes of a record cut short.
    struct {
        const char *name;
        int count, at;
        size_t tail;
        std::string answer;
    } cases[] = {
        {"an empty file", 0, -1, 0, "error 7022"},
        {"one record", 1, 0, 0, SELF_ADDRESS},
        {"a trailing partial record", 3, 1, 100, SELF_ADDRESS},
        {"the login's record cut short", 3, -1, sizeof(struct utmpx) - 1, "error 7022"},
        {"the login's record in the last of several chunks", 1000, 999, 0, SELF_ADDRESS},
        {"the login's record across two chunks", 400, 170, 0, SELF_ADDRESS},
        {"the login's record first of many", 1000, 0, 7, SELF_ADDRESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        std::vector<struct utmpx> all;
        for (int i = 0; i < c.count; i++) {
            std::string line = "rovf" + std::to_string(i);
            all.push_back(MakeRecord({USER_PROCESS, OTHER, line.c_str(), "198.51.100.1",
                                      "198.51.100.1"}));
        }
        struct utmpx own = MakeRecord({USER_PROCESS, getpid(), "rovown", "192.0.2.77",
                                       "192.0.2.77"});
        if (c.at >= 0)
            all[(size_t)c.at] = own;
        records.Write(all, c.tail);
        if (c.at < 0 && c.tail > 0) {
            // The cut record is the login's own.
            int fd = open(records.path, O_WRONLY);
            ASSERT_EQ(pwrite(fd, &own, c.tail, (off_t)(all.size() * sizeof own)),
                      (ssize_t)c.tail);
            close(fd);
        }
        EXPECT_EQ(Said(Query(WTSClientAddress)), c.answer);
    }
}

TEST(RecordsFile, AWriterThatKeepsTheLockDelaysTheAnswerASecondAtMost)
{
    Records records;
    records.Add({USER_PROCESS, getpid(), "rovown", "192.0.2.77", "192.0.2.77"});
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    if (writer == 0) {
        // A writer stuck with the whole file write-locked, as glibc's lock it.
        int fd = open(records.path, O_RDWR);
        struct flock lock;
        memset(&lock, 0, sizeof lock);
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0)
            _exit(1);
        if (write(ready[1], "L", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string answer = Said(Query(WTSClientAddress));
    clock_gettime(CLOCK_MONOTONIC, &end);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    double seconds = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    EXPECT_EQ(answer, SELF_ADDRESS);
    EXPECT_GE(seconds, 0.9) << "the lock was not waited for";
    EXPECT_LT(seconds, 2.5);
}

// Rewrites the file's one record in place and gives it back its time of
// change, so that only its content tells the new file from the old.
void RewriteKeepingTheTime(const Records &records, const Login &login)
{
    struct stat before;
    ASSERT_EQ(stat(records.path, &before), 0);
    struct utmpx r = MakeRecord(login);
    int fd = open(records.path, O_WRONLY);
    ASSERT_EQ(pwrite(fd, &r, sizeof r, 0), (ssize_t)sizeof r);
    close(fd);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, records.path, times, 0), 0);
}

TEST(RecordsFile, OneLookupForTheProcessWhileTheFileIsUnchanged)
{
    Records records;
    records.Write({MakeRecord({USER_PROCESS, getpid(), "rovown", "192.0.2.1", "192.0.2.1"})});
    const std::string first = "2:0000c00002010000000000000000000000000000";
    const std::string second = "2:0000c00002020000000000000000000000000000";
    const std::string third = "2:0000c00002030000000000000000000000000000";
    EXPECT_EQ(Said(Query(WTSClientAddress)), first);

    // The same file as far as its status tells: the answer is the one
    // found, and the station's query agrees with it.
    RewriteKeepingTheTime(records, {USER_PROCESS, getpid(), "rovnew", "192.0.2.2", "192.0.2.2"});
    EXPECT_EQ(Said(Query(WTSClientAddress)), first);
    EXPECT_EQ(Query(WTSWinStationName).text, u"rovown");

    // A file changed is read again.
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, records.path, later, 0), 0);
    EXPECT_EQ(Said(Query(WTSClientAddress)), second);
    EXPECT_EQ(Query(WTSWinStationName).text, u"rovnew");

    // A process forked from it looks up its own login: the child's parent
    // is this test, whose record it now is.
    RewriteKeepingTheTime(records, {USER_PROCESS, getppid(), "rovpar", "192.0.2.3", "192.0.2.3"});
    EXPECT_EQ(QueryInChild([] {}), third);
    EXPECT_EQ(Said(Query(WTSClientAddress)), second);
}

// Lines looked up together keep, beside each line's record, the newest
// record of the line that screen took while the line's terminal shows
// its windows: dead, its user cleared, its host kept, its process alive.
TEST(RecordsFile, TakenRecordsOfTheLinesLookedUpTogether)
{
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // A record of the line: a login's, or one taken (dead, no user), or a
    // logout's (dead, no host).
    auto record = [](const char *kind, pid_t pid, const char *line, const char *host) {
        struct utmpx r = MakeRecord({USER_PROCESS, pid, line, host, nullptr});
        if (strcmp(kind, "login") != 0) {
            r.ut_type = DEAD_PROCESS;
            memset(r.ut_user, 0, sizeof r.ut_user);
        }
        if (strcmp(kind, "logout") == 0)
            memset(r.ut_host, 0, sizeof r.ut_host);
        return r;
    };
    struct {
        const char *name;
        std::vector<struct utmpx> records;
        int found, taken;
    } cases[] = {
        {"taken, its process alive", {record("taken", getpid(), "rovtk/1", "192.0.2.9")}, 0, 1},
        {"a logout's", {record("logout", getpid(), "rovtk/1", "")}, 0, 0},
        {"taken, its process gone", {record("taken", gone, "rovtk/1", "192.0.2.9")}, 0, 0},
        {"taken, of another line", {record("taken", getpid(), "rovtk/2", "192.0.2.9")}, 0, 0},
        {"a login's beside one taken",
         {record("login", getpid(), "rovtk/1", "192.0.2.8"),
          record("taken", getpid(), "rovtk/1", "192.0.2.9")},
         1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        records.Write(c.records);
        struct RecordFile file;
        struct RecordStamp stamp;
        ASSERT_EQ(OpenRecords(records.path, &file, &stamp), RECORDS_OK);
        struct LineAnswer answer;
        memset(&answer, 0, sizeof answer);
        strcpy(answer.line, "rovtk/1");
        struct LineAnswer *lines[] = {&answer};
        EXPECT_EQ(FindLines(&file, lines, 1), LINE_FOUND);
        CloseRecords(&file);
        EXPECT_EQ(answer.found, c.found);
        EXPECT_EQ(answer.taken, c.taken);
        if (c.found) {
            EXPECT_STREQ(answer.record.ut_host, "192.0.2.8");
        }
        if (c.taken) {
            EXPECT_STREQ(answer.slot.ut_host, "192.0.2.9");
        }
    }
}

// For each process of this test's lineage, each line kind (a label, a
// terminal line that is none of its own), a record written now or long
// before any of them started, and each leader (none, this process, each
// ancestor): the lineage's answer is the one a fresh read gives, read
// whole first or begun anew and read only as far as the answer asks.
TEST(RecordsLiveness, AnAncestorsRecordAnswersAsAFreshReadDoes)
{
    struct Lineage lineage;
    const char *const lines[] = {"bench/0", "pts/999999"};
    const long long written[] = {(long long)time(NULL) + 1, 1000};
    int differ = 0, living = 0, checked = 0;

    Ancestors(getpid(), getppid(), &lineage);
    ASSERT_GE(lineage.depth, 2);
    EXPECT_FALSE(lineage.seen[0]);
    EXPECT_TRUE(lineage.seen[1]);
    for (int index = 0; index < lineage.depth; index++) {
        for (const char *line : lines) {
            for (long long seconds : written) {
                for (int l = -1; l < lineage.depth; l++) {
                    struct utmpx record;
                    memset(&record, 0, sizeof record);
                    record.ut_type = USER_PROCESS;
                    record.ut_pid = lineage.pid[index];
                    strncpy(record.ut_line, line, sizeof record.ut_line);
                    record.ut_tv.tv_sec = (decltype(record.ut_tv.tv_sec))seconds;
                    pid_t leader = l < 0 ? 0 : lineage.pid[l];
                    int fresh = RecordLives(&record, leader);
                    int walked = AncestorRecordLives(&record, &lineage, index, leader);
                    struct Lineage begun;
                    BeginLineage(getpid(), getppid(), &begun);
                    int reached = LineageReaches(&begun, index);
                    int asked = reached && AncestorRecordLives(&record, &begun, index, leader);
                    differ += fresh != walked || fresh != asked;
                    living += walked;
                    checked++;
                }
            }
        }
    }
    EXPECT_EQ(differ, 0) << "of " << checked;
    // Both answers occur: the table tells them apart.
    EXPECT_GT(living, 0);
    EXPECT_LT(living, checked);
}

} // namespace

