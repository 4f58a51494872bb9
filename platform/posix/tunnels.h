// Tunnelled viewers: a viewer from 127.0.0.1 or ::1 comes through a
// tunnel or from this machine.  The TCP dump names the cgroup whose
// process made its other end, and where that is a session scope of the
// user's remote login (its sshd process makes a forwarded connection),
// that login's host is the viewer's client.  Decides which client a
// loopback viewer's connection is carried for, over the session scopes
// of cgroups.h and logind's sessions; not which connections are viewers
// (the desktops' rules decide), nor when the scopes are read (only once
// a loopback viewer is met, by the caller).
#ifndef ROVANDEL_TUNNELS_H
#define ROVANDEL_TUNNELS_H

#include <stddef.h>
#include <sys/types.h>

#include "client.h"
#include "logind.h"
#include "peers.h"

// A session scope of a user, as a loopback viewer's other end may name
// it: its cgroup's id, and what logind says of its session.
struct TunnelScope {
    unsigned long long id;
    uid_t uid;
    int remote;
    int closing;
    char host[LOGIND_TEXT_SIZE];
};

// The user's session scopes, read only once a loopback viewer is met.
struct Tunnels {
    int read;                        // whether they have been read
    const struct TunnelScope *scope; // none where they cannot be read
    size_t count;
};

// The client a loopback viewer's connection is carried for: its other
// end in the dump was made in a session scope of the user (by its cgroup
// id) that logind calls remote and not closing, whose remote host names
// a client (not this machine, not a placeholder, not unspecified), as an
// SSH login's forwarding makes it.  Returns 0 and the client, or -1.
int TunnelClient(uid_t user, const struct TcpConnection *viewer, const struct TcpConnection *tcp,
                 size_t tcpCount, const struct TunnelScope *scopes, size_t scopeCount,
                 struct LoginClient *client);

// Whether an end is 127.0.0.1 or ::1: a viewer on this machine, or a
// tunnel's end.
int IsLoopbackOne(const struct TcpEnd *end);

// The user's session scopes, with what logind says of each session, in
// *scopes (to be freed); none where they cannot be read.
size_t ReadTunnels(uid_t user, struct TunnelScope **scopes);

#endif
