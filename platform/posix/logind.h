// What systemd-logind says, through its library libsystemd.so.0, which
// is opened only when a step asks (loading it costs many times what the
// rest of a run does) and closed at the end of the lookup.  Where the
// library is missing, logind simply has no answer.  Host-facing.
#ifndef ROVANDEL_LOGIND_H
#define ROVANDEL_LOGIND_H

#include <sys/types.h>

// The library's functions, once opened.
struct Logind {
    void *library; // NULL until opened, or when it cannot be
    int tried;     // whether opening was tried
    int (*pidGetSession)(pid_t pid, char **session);
    int (*pidGetUnit)(pid_t pid, char **unit);
    int (*uidGetDisplay)(uid_t uid, char **session);
    int (*uidGetSessions)(uid_t uid, int requireActive, char ***sessions);
    int (*sessionIsRemote)(const char *session);
    int (*sessionGetRemoteHost)(const char *session, char **host);
    int (*sessionGetTty)(const char *session, char **tty);
    int (*sessionGetType)(const char *session, char **type);
    int (*sessionGetSeat)(const char *session, char **seat);
    int (*sessionGetState)(const char *session, char **state);
    int (*sessionGetDisplay)(const char *session, char **display);
    int (*sessionGetClass)(const char *session, char **klass);
    int (*sessionGetService)(const char *session, char **service);
    int (*sessionGetUid)(const char *session, uid_t *uid);
};

// Opens the library at the first call; returns 0 when it is open, -1
// when there is none (and every later call says so at once).
int OpenLogind(struct Logind *sd);
void CloseLogind(struct Logind *sd);

enum { LOGIND_TEXT_SIZE = 256 };

// What logind says of one session; texts empty where it says nothing.
struct LogindSession {
    char id[64];
    uid_t uid;
    int remote;    // what logind calls it: 1 remote, 0 local
    int graphical; // type x11, wayland or mir
    int seated;    // it has a seat
    int closing;   // state "closing": its leader has gone, the login ended
    char host[LOGIND_TEXT_SIZE];    // the remote host, as PAM was handed it
    char tty[64];
    char display[64];               // an X display, ":10"
    char type[16];
    char klass[16];                 // "user", "greeter", ...
    char service[64];               // the PAM service
};

// The session of a process (0: the calling one), or of a user's graphical
// display.  Return 0, or -1 when there is none (or no logind).
int LogindSessionOf(struct Logind *sd, pid_t pid, struct LogindSession *session);
int LogindDisplayOf(struct Logind *sd, uid_t uid, struct LogindSession *session);

// The session of that name ("4").  Returns 0, or -1 when there is none.
int LogindSessionNamed(struct Logind *sd, const char *id, struct LogindSession *session);

// How many graphical sessions a user has that are not closing, or -1
// when logind cannot say.
int LogindGraphicalCount(struct Logind *sd, uid_t uid);

// The systemd unit a process runs in ("user@1000.service",
// "session-4.scope"), zero-ended in unit.  Returns 0, or -1.
int LogindUnitOf(struct Logind *sd, pid_t pid, char *unit, size_t size);

// The user whose service manager a process runs under (its unit is
// "user@UID.service", outside every session).  Returns 0, or -1 for a
// process of any other unit.
int LogindManagerUser(struct Logind *sd, pid_t pid, uid_t *user);

#endif
