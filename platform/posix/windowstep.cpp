// The multiplexer step: a process in a window (pane) of tmux or screen
// belongs to the logins of the clients attached to it now, each found by
// the same search as any process's (to a bounded depth); where they name
// different clients, the one whose terminal had the newest input, and
// where that cannot tell, a client unknown.  With nobody attached the
// search goes on, and where nothing below names a login the login is
// remote with its client unknown (STEP_UNATTENDED).
#include <stdlib.h>
#include <string.h>

#include "multiplexers.h"
#include "steps.h"
#include "text.h"

enum { LINE_SIZE = sizeof(((struct utmpx *)0)->ut_line) };

// A remote login whose client is not known, on the station named.
static void SetUnknownLogin(struct Login *login, const char *station)
{
    memset(login, 0, sizeof *login);
    SetClientKind(&login->client, CLIENT_UNKNOWN);
    CopyText(login->station, sizeof login->station, station);
}

// A window's station: its terminal's line, or else the multiplexer's name.
static void SetWindowStation(char station[LINE_SIZE + 1], dev_t terminal, const char *name)
{
    if (terminal == 0 || TerminalLine(terminal, station, LINE_SIZE + 1) != 0)
        CopyText(station, LINE_SIZE + 1, name);
}

// Of the attached clients' logins, the one the window belongs to: the
// only client they name; else the client whose terminal had the newest
// input (as idle times are measured).  Where that cannot tell them apart
// (the same second, a terminal unreadable), a client unknown.
static void ChooseClient(const struct AttachedClient *clients, const struct Login *logins,
                         long count, const char *station, struct Login *login)
{
    long i, newest = 0;
    int tied = 0;

    for (i = 1; i < count && SameClient(&logins[0].client, &logins[i].client); i++)
        ;
    if (i == count) {
        *login = logins[0];
        return;
    }
    for (i = 1; i < count; i++) {
        if (clients[i].input > clients[newest].input) {
            newest = i;
            tied = 0;
        } else if (clients[i].input == clients[newest].input &&
                   !SameClient(&logins[i].client, &logins[newest].client)) {
            tied = 1;
        }
    }
    for (i = 0; i < count; i++)
        if (clients[i].input < 0 && !SameClient(&logins[i].client, &logins[newest].client))
            tied = 1;
    if (tied)
        SetUnknownLogin(login, station);
    else
        *login = logins[newest];
}

// The login of an attached client: its process's, by this same search,
// or else its terminal's record.  A client whose login is not found is
// one unknown.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting (see FindForProcess)
static void ClientLogin(struct Search *search, const struct AttachedClient *client, int nesting,
                        const char *station, struct Login *login)
{
    struct utmpx record;
    struct Candidate candidate;
    int status = LOGIN_NOT_FOUND;

    memset(login, 0, sizeof *login);
    memset(&candidate, 0, sizeof candidate);
    if (client->pid > 0) {
        status = FindForProcess(search, client->pid, nesting, login);
    } else if (TerminalRecord(search, client->terminal, &record) == 0 &&
               RecordLogin(search, &record, MAX_LABELS, &candidate) == 0) {
        *login = candidate.login;
        status = LOGIN_FOUND;
    }
    if (status != LOGIN_FOUND)
        SetUnknownLogin(login, station);
}

// The processes likely to be a multiplexer's clients: on each terminal
// it holds, the foreground group of the terminal's login (the process
// of its record), which is where a client attached runs.  Their number
// (0 for none known), in *likely (to be freed).
static long LikelyClients(struct Search *search, const struct Multiplexer *mux, pid_t **likely)
{
    struct utmpx record;
    dev_t *terminals = NULL;
    long i, n = 0;

    *likely = NULL;
    long count = HeldTerminals(mux, &terminals);
    if (count > 0)
        *likely = (pid_t *)malloc((size_t)count * sizeof **likely);
    for (i = 0; *likely != NULL && i < count; i++)
        if (TerminalRecord(search, terminals[i], &record) == 0 &&
            TerminalGroup(record.ut_pid, terminals[i], &(*likely)[n]) == 0)
            n++;
    free(terminals);
    return n;
}

// A process in a multiplexer's window belongs to the logins of the
// clients attached to it now (see ChooseClient); one whose clients
// cannot be read, to a client unknown.  With nobody attached, the
// answer is STEP_UNATTENDED.
// NOLINTNEXTLINE(misc-no-recursion): bounded by nesting
int MultiplexerStep(struct Search *search, const struct Lineage *lineage, int nesting,
                    dev_t terminal, struct Candidate *found)
{
    struct Multiplexer mux;
    struct AttachedClient *clients = NULL;
    char station[LINE_SIZE + 1];
    long i;

    memset(found, 0, sizeof *found);
    if (nesting <= 0 || NearestMultiplexer(lineage, &mux) != 0)
        return STEP_NONE;
    SetWindowStation(station, terminal, mux.name);
    pid_t *likely = NULL;
    long likelyCount = LikelyClients(search, &mux, &likely);
    long count = AttachedClients(&mux, likely, (size_t)likelyCount, &clients);
    free(likely);
    if (count <= 0) {
        SetUnknownLogin(&found->login, station);
        return count == 0 ? STEP_UNATTENDED : STEP_LOGIN;
    }
    struct Login *logins = (struct Login *)malloc((size_t)count * sizeof *logins);
    if (logins == NULL) {
        free(clients);
        return STEP_NO_MEMORY;
    }
    for (i = 0; i < count; i++)
        ClientLogin(search, &clients[i], nesting - 1, station, &logins[i]);
    ChooseClient(clients, logins, count, station, &found->login);
    free(logins);
    free(clients);
    return STEP_LOGIN;
}
