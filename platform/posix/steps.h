// The steps of the login search, each in the room of its concern, and
// what they share: the search's state and the one answer type.  A step
// takes what it needs and returns one answer; a login it names is in a
// candidate of its own, which the order (login.cpp) copies when that
// answer is the one taken.  Host-facing; included by login.cpp and the
// step rooms (recordstep.cpp, windowstep.cpp, sessionstep.cpp,
// desktopstep.cpp) alone.
#ifndef ROVANDEL_STEPS_H
#define ROVANDEL_STEPS_H

#include <sys/types.h>
#include <utmpx.h>

#include "login.h"
#include "logind.h"
#include "multiplexers.h"
#include "process.h"
#include "records.h"

// Lines looked up together (records.h), sorted: a multiplexer's
// clients' lines (or a process's own terminal's), looked up in one pass
// with every other line gathered beside them; and the batch of the
// multiplexer around it, for a multiplexer inside another.
struct LineBatch {
    struct LineAnswer *lines;
    size_t count;
    const struct LineBatch *outer;
};

// A lookup: the open records, whether a pass over them failed (the
// lookup is then made again without them) or had no memory for its
// chunk (the lookup then fails as such), the session leader of the
// process whose login is sought now (0: none; FindForProcess sets it
// for the steps it asks, and gives the outer search's back), for the
// records' liveness (RecordLives), logind's library once a step has
// asked it, and the lines looked up already: the batches of the
// multiplexer steps running now, innermost first, which a line's lookup
// asks before it reads the records.
struct Search {
    struct RecordFile file;
    int failed, noMemory;
    pid_t leader;
    struct Logind sd;
    const struct LineBatch *known;
};

enum StepAnswer {
    STEP_LOGIN,      // a login, its client known or not, in the candidate
    STEP_NONE,       // none here: the next step asks
    STEP_AMBIGUOUS,  // the step's logins name different clients: it names
                     // none, and the records' steps after it are skipped
    STEP_UNATTENDED, // a window of a multiplexer nobody is attached to: a
                     // client unknown now (the candidate), where no later
                     // step names a login
    STEP_NO_MEMORY,
};

// What a step names: the login, and whether a display's own record was
// read for it (whatever the step answers).  A display's record is what
// a re-attached desktop never updates, so that the desktop step asks
// over such an answer.
struct Candidate {
    struct Login login;
    int display;
};

// The records' facts, for the steps: a pass over the records, and a
// line's record (records.h), where a failed read fails the lookup.
int ScanSearch(struct Search *search, RecordVisitor visit, void *context);
int SearchLine(struct Search *search, const char *line, struct utmpx *record);

// The controlling terminal's record.  Returns 0, or -1 when it has none.
int TerminalRecord(struct Search *search, dev_t terminal, struct utmpx *record);

// The record's line, as a login's station.
void RecordStation(struct Login *login, const struct utmpx *record);

// How many labels a record's login is followed through.
enum { MAX_LABELS = 4 };

// The login a record stands for: its own host, or the login its label
// names, following at most `labels` labels (recordstep.cpp).  Returns 0,
// or -1 when the record names none.
int RecordLogin(struct Search *search, const struct utmpx *record, int labels,
                struct Candidate *found);

// Display N's own record's login (recordstep.cpp).  Returns 0, or -1.
int DisplayLogin(struct Search *search, unsigned long display, struct Candidate *found);

// Step 1: the controlling terminal's record, by its own host (or the
// record of the display it names).  A screen window's record
// (IsWindowRecord) is asked in step 3 instead.
int RecordStep(struct Search *search, const struct utmpx *terminal, struct Candidate *found);

// Whether a record is screen's of one of its windows, its host a label or
// a copy of the host of the terminal attached when screen wrote it
// (hostfield.h's IsScreenWindowHost): the terminals attached now (step
// 2) answer before it.
int IsWindowRecord(const struct utmpx *record);

// A terminal's record taken by screen while the terminal shows its
// windows (records.h's IsTakenRecord), as the lines looked up already
// know it, where the terminal's line has no record that lives.  Returns
// 0 and *record, or -1.
int TakenTerminalRecord(const struct Search *search, dev_t terminal, struct utmpx *record);

// The facts of the multiplexer window a process runs in, gathered before
// the records are read (windowstep.cpp), so that the lines of its own
// terminal and of the clients', however many and at every depth
// followed, are looked up in one pass: the process's lineage, the
// nearest multiplexer among it, the clients attached to it now with the
// session leader of each, and, for a client whose own environment says
// it runs in a window too (or cannot be read), that window's facts, to
// the depth nesting allows.  The lines are those the step would have
// looked up itself, each for the leader it would have given.
struct WindowFacts {
    struct Lineage lineage;
    int windowed; // whether a multiplexer is among the ancestors, nesting allowing
    struct Multiplexer mux;
    long count; // its clients attached now, -1 when they cannot be read
    struct AttachedClient *clients;
    struct WindowFacts **nested; // each client's own window's facts (NULL: not followed)
    struct LineBatch batch;      // the clients' lines
    struct LineBatch own;        // the process's own terminal's line
    struct LineAnswer ownLine;
};

// Whether the calling process's environment names a multiplexer's window
// (TMUX, TMUX_PANE or STY set, whatever their value): a hint of when to
// gather its window's facts, never an answer.
int CallerHintsWindow(void);

// Gathers the window facts of a process (0: the calling one; stat: what
// its stat file said), then looks up every line they need in one pass.
// Returns 0 and *facts (to be freed with FreeWindow), or -1 with no
// memory for them.
int GatherWindow(struct Search *search, pid_t pid, const struct ProcessStat *stat, int nesting,
                 struct WindowFacts **facts);
void FreeWindow(struct WindowFacts *facts);

// The controlling terminal's record, as TerminalRecord, where facts (or
// none, NULL) may hold its line's answer already.
int WindowTerminalRecord(struct Search *search, const struct WindowFacts *facts, dev_t terminal,
                         struct utmpx *record);

// Step 2: a multiplexer among the process's ancestors (windowstep.cpp):
// the logins of the clients attached to it now.  nesting bounds the
// search of a client's own process.  facts are the window's, gathered
// before (the lineage's), or NULL: the step gathers them itself and looks
// up the clients' lines in a pass of its own.
int MultiplexerStep(struct Search *search, struct Lineage *lineage, int nesting,
                    dev_t terminal, struct WindowFacts *facts, struct Candidate *found);

// Step 3: a screen window's record: the record its label names, or its
// copy of a terminal's host.
int LabelStep(struct Search *search, const struct utmpx *terminal, struct Candidate *found);

// Steps 4 and 5 (sessionstep.cpp): the audit login session's logins,
// and the record of the nearest ancestor.
int SessionStep(struct Search *search, struct Lineage *lineage, struct Candidate *found);
int AncestorStep(struct Search *search, struct Lineage *lineage, struct Candidate *found);

// The logind session a process (0: the calling one) belongs to, for
// steps 6 and 7 (desktopstep.cpp).  Returns 0, or -1 when it has none.
int CallerSession(struct Logind *sd, pid_t pid, struct LogindSession *session);

// Step 6: the client connected now to the process's x2go session (pid 0:
// the calling one), or to the session's desktop.
int DesktopStep(const struct LogindSession *session, pid_t pid, struct Candidate *found);

// Step 7: what logind says of the session.
int LogindStep(const struct LogindSession *session, struct Candidate *found);

// The login of a process (0: the calling one), by the steps in order
// (login.cpp).  A multiplexer's client is searched for by this same
// search, the one recursion, which ends with nesting: a multiplexer is
// followed only while it is above zero.  facts are the process's window
// facts where they were gathered already (else NULL).  Returns a LOGIN_
// status.
int FindForProcess(struct Search *search, pid_t pid, int nesting, struct WindowFacts *facts,
                   struct Login *login);

#endif
