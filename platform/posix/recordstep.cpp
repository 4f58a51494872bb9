// The records' steps: what one login record stands for.  A record names
// its login by its host (hostfield.h); a display's number there names
// the display's own record; a label of screen's (":pts/N:S.M") names the
// record of the terminal the screen client is attached to, while the
// screen process still holds that terminal (else the label is stale).
#include <stdlib.h>
#include <string.h>

#include "hostfield.h"
#include "steps.h"
#include "text.h"

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

int ScanSearch(struct Search *search, RecordVisitor visit, void *context)
{
    int status = ScanRecords(&search->file, visit, context);
    if (status == SCAN_FAILED)
        search->failed = 1;
    if (status == SCAN_NO_MEMORY)
        search->noMemory = 1;
    return status;
}

// A line's answer in the innermost of the search's batches that holds it,
// or NULL where none does.
static const struct LineAnswer *BatchAnswer(const struct Search *search, const char *line)
{
    const struct LineBatch *b;

    for (b = search->known; b != NULL; b = b->outer) {
        const struct LineAnswer *known = KnownLine(b->lines, b->count, line);
        if (known != NULL)
            return known;
    }
    return NULL;
}

// A line as the search's batches know it: 0 or -1 as SearchLine, or 1
// where no batch holds it.
static int KnownToBatches(const struct Search *search, const char *line, struct utmpx *record)
{
    const struct LineAnswer *known = BatchAnswer(search, line);
    if (known == NULL)
        return 1;
    if (!known->found)
        return -1;
    *record = known->record;
    return 0;
}

int SearchLine(struct Search *search, const char *line, struct utmpx *record)
{
    int known = KnownToBatches(search, line, record);
    if (known <= 0)
        return known;
    int status = FindLine(&search->file, line, search->leader, record);
    if (status == LINE_UNREADABLE)
        search->failed = 1;
    if (status == LINE_NO_MEMORY)
        search->noMemory = 1;
    return status == LINE_FOUND ? 0 : -1;
}

int TerminalRecord(struct Search *search, dev_t terminal, struct utmpx *record)
{
    char line[LINE_SIZE + 1];

    if (terminal == 0 || RecordCount(&search->file) == 0 ||
        TerminalLine(terminal, line, sizeof line) != 0 || SearchLine(search, line, record) != 0 ||
        !IsTerminal(line, terminal))
        return -1;
    return 0;
}

void RecordStation(struct Login *login, const struct utmpx *record)
{
    size_t n = 0;
    static_assert(STATION_SIZE > sizeof record->ut_line, "a station holds a line");
    while (n < sizeof record->ut_line && record->ut_line[n]) {
        login->station[n] = record->ut_line[n];
        n++;
    }
    login->station[n] = 0;
}

// Display N's own record (line ":N", or "xrdp:N" as xrdp writes it) is its
// login: a remote host there is the client, and an empty host or the
// display itself is the console.
int DisplayLogin(struct Search *search, unsigned long display, struct Candidate *found)
{
    struct utmpx own;
    char line[24];
    unsigned long displayToo;
    int i;

    found->display = 1;
    for (i = 0; i < 2; i++) {
        size_t n = CopyText(line, sizeof line, i == 0 ? ":" : "xrdp:");
        CopyNumber(line + n, sizeof line - n, display);
        if (SearchLine(search, line, &own) != 0)
            continue;
        int kind = ReadHost(own.ut_host, sizeof own.ut_host, own.ut_addr_v6,
                            &found->login.client, &displayToo);
        if (kind == HOST_LABEL)
            return -1;
        if (kind == HOST_DISPLAY)
            SetClientKind(&found->login.client, CLIENT_CONSOLE);
        RecordStation(&found->login, &own);
        return 0;
    }
    return -1;
}

// Whether the record names its login's client by itself: by its host, or
// by a label that holds the client.  Returns HOST_CLIENT (and the login),
// HOST_DISPLAY (and the display's number) or HOST_LABEL.
static int OwnLogin(const struct utmpx *record, struct Login *login, unsigned long *display)
{
    int kind = ReadHost(record->ut_host, sizeof record->ut_host, record->ut_addr_v6,
                        &login->client, display);
    if (kind == HOST_LABEL &&
        ReadLabelClient(record->ut_host, sizeof record->ut_host, &login->client) == 0)
        kind = HOST_CLIENT;
    if (kind == HOST_CLIENT)
        RecordStation(login, record);
    return kind;
}

int RecordLogin(struct Search *search, const struct utmpx *record, int labels,
                struct Candidate *found)
{
    struct utmpx attached;
    char line[LINE_SIZE + 1];
    unsigned long display;

    for (;; labels--) {
        int kind = OwnLogin(record, &found->login, &display);
        if (kind == HOST_CLIENT) {
            found->display |= IsDisplayRecord(record);
            return 0;
        }
        if (kind == HOST_DISPLAY)
            return DisplayLogin(search, display, found);
        if (labels <= 0 ||
            ScreenTerminal(record->ut_host, sizeof record->ut_host, line, sizeof line) != 0 ||
            HasLine(record, line) || !HoldsTerminal(record->ut_pid, line))
            return -1;
        if (SearchLine(search, line, &attached) != 0)
            return -1;
        record = &attached;
    }
}

int RecordStep(struct Search *search, const struct utmpx *terminal, struct Candidate *found)
{
    found->display = 0;
    return RecordLogin(search, terminal, 0, found) == 0 ? STEP_LOGIN : STEP_NONE;
}

int IsWindowRecord(const struct utmpx *record)
{
    return IsScreenWindowHost(record->ut_host, sizeof record->ut_host);
}

int LabelStep(struct Search *search, const struct utmpx *terminal, struct Candidate *found)
{
    memset(found, 0, sizeof *found);
    if (!IsWindowRecord(terminal))
        return STEP_NONE;
    return RecordLogin(search, terminal, MAX_LABELS, found) == 0 ? STEP_LOGIN : STEP_NONE;
}

int TakenTerminalRecord(const struct Search *search, dev_t terminal, struct utmpx *record)
{
    char line[LINE_SIZE + 1];

    if (TerminalLine(terminal, line, sizeof line) != 0)
        return -1;
    const struct LineAnswer *known = BatchAnswer(search, line);
    if (known == NULL || known->found || !known->taken)
        return -1;
    *record = known->slot;
    return 0;
}
