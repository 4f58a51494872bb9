// The host's login records (utmp), read in bulk: the file is opened once
// for a lookup, read-locked as its writers lock it, and read in large
// chunks, a pass at a time, so that a lookup holds one chunk in memory
// however many records there are; and the lookups of a record by its
// line.  Host-facing; asked by the login finder's steps.
#ifndef ROVANDEL_RECORDS_H
#define ROVANDEL_RECORDS_H

#include <sys/stat.h>
#include <sys/types.h>
#include <utmpx.h>

// An open records file; fd is -1 for a missing one, which has no records.
struct RecordFile {
    int fd;
    off_t size; // in bytes, when opened
};

// What tells one state of the file from another: a file that changes in
// any way changes one of these.
struct RecordStamp {
    int present;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
};

enum { RECORDS_OK, RECORDS_UNREADABLE, RECORDS_NO_DESCRIPTORS, RECORDS_NO_MEMORY };

// Opens the file and read-locks it, waiting at most a second for a writer
// that holds it; *stamp is the file as opened.  A missing file is opened
// as one without records; anything but a regular file that can be read
// is RECORDS_UNREADABLE (its *stamp as the path names it), and a file
// that cannot be opened for want of descriptors or memory says so.
int OpenRecords(const char *path, struct RecordFile *file, struct RecordStamp *stamp);
void CloseRecords(struct RecordFile *file);

// The file's state now, found by its path alone.
void StampRecords(const char *path, struct RecordStamp *stamp);
int SameStamp(const struct RecordStamp *a, const struct RecordStamp *b);

// How many records the file held when opened.
size_t RecordCount(const struct RecordFile *file);

// Hands each USER_PROCESS record to visit, in the file's order, until
// visit returns non-zero.  A trailing partial record is no record.
// Returns SCAN_DONE, SCAN_STOPPED, SCAN_FAILED (a read failed) or
// SCAN_NO_MEMORY (no memory for the pass's chunk).
enum { SCAN_DONE, SCAN_STOPPED, SCAN_FAILED, SCAN_NO_MEMORY };
typedef int (*RecordVisitor)(const struct utmpx *record, void *context);
int ScanRecords(const struct RecordFile *file, RecordVisitor visit, void *context);

// Whether the record's line is text.  (In the header: every step that
// reads a record asks it, in its pass over every record.)
static inline int HasLine(const struct utmpx *record, const char *text)
{
    size_t n;
    for (n = 0; n < sizeof record->ut_line && text[n] != 0; n++)
        if (record->ut_line[n] != text[n])
            return 0;
    return text[n] == 0 && (n == sizeof record->ut_line || record->ut_line[n] == 0);
}

// Whether a record was written after another.
int NewerRecord(const struct utmpx *a, const struct utmpx *b);

// Whether the record is a display's own (line ":N", or "xrdp:N" as xrdp
// writes it), whose host is the desktop's first client.
int IsDisplayRecord(const struct utmpx *record);

// Whether a record's process lives and is the record's, its line held
// (RecordProcessLives); leader is the session leader of the process whose
// login is sought (0: none).  Every step that tests a record asks here.
int RecordLives(const struct utmpx *record, pid_t leader);

// RecordLives for a record whose process is the lineage's at index
// (process.h's AncestorProcessLives): what the lineage read is not read
// again.
struct Lineage;
int AncestorRecordLives(const struct utmpx *record, struct Lineage *lineage, int index,
                        pid_t leader);

// The line's record: of the records of the line that live (RecordLives,
// for the session leader given), the newest.  Returns LINE_FOUND (and
// *record), LINE_NONE, LINE_UNREADABLE when a read failed, or
// LINE_NO_MEMORY.
enum { LINE_FOUND, LINE_NONE, LINE_UNREADABLE, LINE_NO_MEMORY };
int FindLine(const struct RecordFile *file, const char *line, pid_t leader,
             struct utmpx *record);

// Whether a record is a login's that screen took for its windows while
// the login's terminal shows them (screen, when it may write the records,
// marks that record dead and clears its user, and writes it back as it
// was when the terminal detaches): dead, its user empty, its host and
// process kept.
int IsTakenRecord(const struct utmpx *record);

// Lines looked up together, in one pass over the records: each line
// (zero-ended) and the session leader FindLine would be given for it,
// with what FindLine answers (found: whether record is its record), and
// the same of the line's records taken (IsTakenRecord; taken: whether
// slot is the newest whose process lives, as RecordLives).
enum { LINE_TEXT_SIZE = sizeof(((struct utmpx *)0)->ut_line) + 1 };
struct LineAnswer {
    char line[LINE_TEXT_SIZE];
    pid_t leader;
    int found;
    struct utmpx record;
    int taken;
    struct utmpx slot;
};

// Sorts lines[0..*count) by their line and keeps each line once.
void SortLines(struct LineAnswer *lines, size_t *count);

// A line's answer among sorted lines, or NULL where it is none of them.
const struct LineAnswer *KnownLine(const struct LineAnswer *lines, size_t count,
                                   const char *line);

// Sorts answers (pointers to them) by their line, for FindLines; a line
// may come more than once, each time with a leader of its own.
void SortLineAnswers(struct LineAnswer **lines, size_t count);

// Looks up the lines of answers sorted by SortLineAnswers in one pass,
// each answer for its own leader, into the answers themselves.  Returns
// LINE_FOUND (each line's found said), LINE_UNREADABLE when a read
// failed, or LINE_NO_MEMORY.
int FindLines(const struct RecordFile *file, struct LineAnswer *const *lines, size_t count);

#endif
