// Reads the login records in chunks of whole records, a pass at a time.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "process.h"
#include "records.h"

// The size of one read.  Records do not fit it evenly: one that a read
// cuts is completed by the next.
enum { CHUNK_BYTES = 64 * 1024 };

// How often, and how long apart, a lock held by a writer is tried again:
// a second in all, after which the file is read without the lock.
enum { LOCK_TRIES = 50, LOCK_PAUSE_NS = 20 * 1000 * 1000 };

static void SetStamp(const struct stat *st, struct RecordStamp *stamp)
{
    stamp->present = 1;
    stamp->device = st->st_dev;
    stamp->inode = st->st_ino;
    stamp->size = st->st_size;
    stamp->modified = st->st_mtim;
}

static void NoStamp(struct RecordStamp *stamp)
{
    memset(stamp, 0, sizeof *stamp);
}

// A read lock over the whole file, as the records' writers take their
// write lock; given up on a writer that keeps it.
static void Lock(int fd)
{
    struct flock lock;
    struct timespec pause = {0, LOCK_PAUSE_NS};
    int i;

    memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    for (i = 0; i < LOCK_TRIES; i++) {
        if (fcntl(fd, F_SETLK, &lock) == 0)
            return;
        if (errno != EAGAIN && errno != EACCES)
            return;
        nanosleep(&pause, NULL);
    }
}

int OpenRecords(const char *path, struct RecordFile *file, struct RecordStamp *stamp)
{
    struct stat st;

    file->fd = -1;
    file->size = 0;
    NoStamp(stamp);
    // Opened without waiting (a FIFO or a device put in the file's place
    // must not hold the run, nor become its terminal), then checked as
    // opened: what is read is what was checked.  The state remembered is
    // that of the file read; should the path name another file later,
    // the next lookup reads that one.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return RECORDS_OK;
        if (errno == EMFILE || errno == ENFILE)
            return RECORDS_NO_DESCRIPTORS;
        if (errno == ENOMEM)
            return RECORDS_NO_MEMORY;
        StampRecords(path, stamp);
        return RECORDS_UNREADABLE;
    }
    // (Files are asked of by fstatat alone, here and for every path, for
    // the reason text.h gives.)
    if (fstatat(fd, "", &st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode)) {
        StampRecords(path, stamp);
        close(fd);
        return RECORDS_UNREADABLE;
    }
    Lock(fd);
    file->fd = fd;
    file->size = st.st_size;
    SetStamp(&st, stamp);
    return RECORDS_OK;
}

void CloseRecords(struct RecordFile *file)
{
    // Closing the file gives up its lock.
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
}

void StampRecords(const char *path, struct RecordStamp *stamp)
{
    struct stat st;

    if (fstatat(AT_FDCWD, path, &st, 0) == 0)
        SetStamp(&st, stamp);
    else
        NoStamp(stamp);
}

int SameStamp(const struct RecordStamp *a, const struct RecordStamp *b)
{
    return a->present == b->present && a->device == b->device && a->inode == b->inode &&
           a->size == b->size && a->modified.tv_sec == b->modified.tv_sec &&
           a->modified.tv_nsec == b->modified.tv_nsec;
}

size_t RecordCount(const struct RecordFile *file)
{
    return (size_t)file->size / sizeof(struct utmpx);
}

int IsTakenRecord(const struct utmpx *record)
{
    return record->ut_type == DEAD_PROCESS && record->ut_pid > 0 && record->ut_user[0] == 0 &&
           record->ut_host[0] != 0;
}

// Visits the whole records among the first `bytes` of the chunk: the
// logins' records, and, where `taken` asks for them, those taken by a
// multiplexer (IsTakenRecord).
static int VisitChunk(const struct utmpx *chunk, size_t bytes, int taken, RecordVisitor visit,
                      void *context)
{
    size_t i;
    for (i = 0; i < bytes / sizeof *chunk; i++)
        if ((chunk[i].ut_type == USER_PROCESS || (taken && IsTakenRecord(&chunk[i]))) &&
            visit(&chunk[i], context) != 0)
            return SCAN_STOPPED;
    return SCAN_DONE;
}

// A pass over the file through the chunk given, at most `size` bytes a
// read (the chunk holds at least as many, and whole records of them).
static int ScanWith(const struct RecordFile *file, struct utmpx *chunk, size_t size, int taken,
                    RecordVisitor visit, void *context)
{
    char *bytes = (char *)chunk;
    off_t offset = 0;
    size_t held = 0; // bytes of the chunk read, from a record's start
    int status;

    for (;;) {
        ssize_t n = pread(file->fd, bytes + held, size - held, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? SCAN_FAILED : SCAN_DONE;
        offset += n;
        held += (size_t)n;
        status = VisitChunk(chunk, held, taken, visit, context);
        if (status != SCAN_DONE)
            return status;
        // A record cut by the read goes to the chunk's start, to be whole
        // after the next one.
        size_t whole = held - held % sizeof(struct utmpx);
        if (held > whole)
            memmove(bytes, bytes + whole, held - whole);
        held -= whole;
    }
}

// A file of at most this many records is read through a chunk on the
// stack, small beside the stack of any thread; a larger one through a
// chunk on the heap.
enum { STACK_RECORDS = 8 };

static int ScanOf(const struct RecordFile *file, int taken, RecordVisitor visit, void *context)
{
    // Each pass has a chunk of its own (a visitor makes a pass of its own
    // at most once within another, and the stack may be small); reads
    // name their offset, so passes do not disturb each other.
    enum { HEAP_RECORDS = CHUNK_BYTES / sizeof(struct utmpx) + 1 };
    struct utmpx few[STACK_RECORDS + 1];

    if (file->fd < 0)
        return SCAN_DONE;
    if (RecordCount(file) <= STACK_RECORDS)
        return ScanWith(file, few, sizeof few, taken, visit, context);
    struct utmpx *chunk = (struct utmpx *)malloc(HEAP_RECORDS * sizeof *chunk);
    if (chunk == NULL)
        return SCAN_NO_MEMORY;
    int status = ScanWith(file, chunk, CHUNK_BYTES, taken, visit, context);
    free(chunk);
    return status;
}

int ScanRecords(const struct RecordFile *file, RecordVisitor visit, void *context)
{
    return ScanOf(file, 0, visit, context);
}

int NewerRecord(const struct utmpx *a, const struct utmpx *b)
{
    return a->ut_tv.tv_sec != b->ut_tv.tv_sec ? a->ut_tv.tv_sec > b->ut_tv.tv_sec
                                              : a->ut_tv.tv_usec > b->ut_tv.tv_usec;
}

int IsDisplayRecord(const struct utmpx *record)
{
    static const char xrdp[] = "xrdp:";
    size_t n = 0;

    if (record->ut_line[0] == ':')
        return 1;
    while (n < sizeof xrdp - 1 && record->ut_line[n] == xrdp[n])
        n++;
    return n == sizeof xrdp - 1;
}

// The record's line, zero-ended.
static void CopyLine(const struct utmpx *record, char line[sizeof record->ut_line + 1])
{
    size_t n;

    for (n = 0; n < sizeof record->ut_line && record->ut_line[n] != 0; n++)
        line[n] = record->ut_line[n];
    line[n] = 0;
}

int RecordLives(const struct utmpx *record, pid_t leader)
{
    char line[sizeof record->ut_line + 1];

    CopyLine(record, line);
    return RecordProcessLives(record->ut_pid, line, record->ut_tv.tv_sec, record->ut_tv.tv_usec,
                              leader);
}

int AncestorRecordLives(const struct utmpx *record, struct Lineage *lineage, int index,
                        pid_t leader)
{
    char line[sizeof record->ut_line + 1];

    CopyLine(record, line);
    return AncestorProcessLives(lineage, index, line, record->ut_tv.tv_sec,
                                record->ut_tv.tv_usec, leader);
}

struct LineSearch {
    const char *line;
    pid_t leader;
    int found;
    struct utmpx *record;
};

// Keeps the newest record of the line whose process lives; only a record
// newer than the one kept is checked for its process.
static int NewestOnLine(const struct utmpx *record, void *context)
{
    struct LineSearch *s = (struct LineSearch *)context;
    if (HasLine(record, s->line) && (!s->found || NewerRecord(record, s->record)) &&
        RecordLives(record, s->leader)) {
        *s->record = *record;
        s->found = 1;
    }
    return 0;
}

int FindLine(const struct RecordFile *file, const char *line, pid_t leader,
             struct utmpx *record)
{
    struct LineSearch s = {line, leader, 0, record};
    int status = ScanRecords(file, NewestOnLine, &s);
    if (status == SCAN_FAILED)
        return LINE_UNREADABLE;
    if (status == SCAN_NO_MEMORY)
        return LINE_NO_MEMORY;
    return s.found ? LINE_FOUND : LINE_NONE;
}

static int CompareLines(const void *a, const void *b)
{
    return strcmp(((const struct LineAnswer *)a)->line, ((const struct LineAnswer *)b)->line);
}

void SortLines(struct LineAnswer *lines, size_t *count)
{
    size_t i, kept = 0;

    if (*count == 0)
        return;
    qsort(lines, *count, sizeof *lines, CompareLines);
    for (i = 0; i < *count; i++)
        if (kept == 0 || CompareLines(&lines[kept - 1], &lines[i]) != 0)
            lines[kept++] = lines[i];
    *count = kept;
}

// A line against an answer of the list.
static int CompareToLine(const void *line, const void *answer)
{
    return strcmp((const char *)line, ((const struct LineAnswer *)answer)->line);
}

// The first of a line's answers among sorted lines, or NULL where it has
// none: a line may come more than once, each time for a leader of its
// own.
static struct LineAnswer *const *AnswersOf(struct LineAnswer *const *lines, size_t count,
                                           const char *text, size_t length)
{
    char key[LINE_TEXT_SIZE];
    size_t low = 0, high = count, n;

    if (length >= sizeof key)
        return NULL;
    for (n = 0; n < length; n++)
        key[n] = text[n];
    key[n] = 0;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (strcmp(lines[middle]->line, key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && strcmp(lines[low]->line, key) == 0 ? &lines[low] : NULL;
}

const struct LineAnswer *KnownLine(const struct LineAnswer *lines, size_t count,
                                   const char *line)
{
    if (count == 0)
        return NULL;
    return (const struct LineAnswer *)bsearch(line, lines, count, sizeof *lines, CompareToLine);
}

static int CompareLinePointers(const void *a, const void *b)
{
    return strcmp((*(struct LineAnswer *const *)a)->line, (*(struct LineAnswer *const *)b)->line);
}

void SortLineAnswers(struct LineAnswer **lines, size_t count)
{
    if (count > 1)
        qsort(lines, count, sizeof(struct LineAnswer *), CompareLinePointers);
}

struct LinesSearch {
    struct LineAnswer *const *lines;
    size_t count;
};

// Keeps, for each answer of the record's line, the newest record whose
// process lives for that answer's leader, as NewestOnLine, and the same
// of the records taken by a multiplexer.
static int NewestOnLines(const struct utmpx *record, void *context)
{
    const struct LinesSearch *s = (const struct LinesSearch *)context;
    size_t n = 0;

    while (n < sizeof record->ut_line && record->ut_line[n] != 0)
        n++;
    struct LineAnswer *const *a = AnswersOf(s->lines, s->count, record->ut_line, n);
    if (a == NULL)
        return 0;
    const char *line = (*a)->line;
    for (; a < s->lines + s->count && strcmp((*a)->line, line) == 0; a++) {
        int taken = record->ut_type != USER_PROCESS;
        int *found = taken ? &(*a)->taken : &(*a)->found;
        struct utmpx *kept = taken ? &(*a)->slot : &(*a)->record;
        if ((!*found || NewerRecord(record, kept)) && RecordLives(record, (*a)->leader)) {
            *kept = *record;
            *found = 1;
        }
    }
    return 0;
}

int FindLines(const struct RecordFile *file, struct LineAnswer *const *lines, size_t count)
{
    struct LinesSearch s = {lines, count};
    size_t i;

    for (i = 0; i < count; i++)
        lines[i]->found = lines[i]->taken = 0;
    int status = count > 0 ? ScanOf(file, 1, NewestOnLines, &s) : SCAN_DONE;
    if (status == SCAN_FAILED)
        return LINE_UNREADABLE;
    return status == SCAN_NO_MEMORY ? LINE_NO_MEMORY : LINE_FOUND;
}
