// The login finder's answer, for the session API: the login the calling
// process belongs to, its station and its client.  Only plain C types
// cross here: the host's socket headers and the platform's header both
// name address families, and no file includes both.
#ifndef ROVANDEL_LOGIN_H
#define ROVANDEL_LOGIN_H

#include "client.h"

enum { STATION_SIZE = 40 };

struct Login {
    char station[STATION_SIZE]; // the login's line or session, zero-ended
    struct LoginClient client;
};

enum { LOGIN_FOUND, LOGIN_NOT_FOUND, LOGIN_UNREADABLE, LOGIN_NO_MEMORY, LOGIN_NO_DESCRIPTORS };

// Finds the login the calling process belongs to, from the login records
// in the file named (NULL: the host's own).
int FindLogin(const char *records, struct Login *login);

#endif
