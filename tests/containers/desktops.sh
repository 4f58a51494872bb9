# Remote desktops whose client changes while the session lives, in a
# booted container of tests/containers_test.sh (source this file there;
# it uses that script's inside, client, check, wait_until, $work and
# $password).  The tool runs in each desktop's xterm and in its window
# manager's own process (startwm.sh, xstartup), on request: a file
# $results/ask/USER/CASE is answered in $results/CASE.xterm.out and
# CASE.wm.out, with their statuses.  Clients come from 127.0.0.60-79.
#   xrdp: a FreeRDP client connects, disconnects and reconnects from
#   another address, to the Xorg backend and to the Xvnc one; a second
#   user at the same time, from another address or the same one.
#   xrdp also: a bare TCP connection to xrdp's port beside a client, and
#   a client (FreeRDP in a network namespace of its own) whose network
#   drops, frozen, before it reconnects from elsewhere.
#   VNC: TigerVNC's tigervncserver@:1 unit (SecurityTypes None and
#   VncAuth) and viewers of the test's own (tests/harness/rfb-viewer.py):
#   none, one, another after it, two; a bare TCP connection and a viewer
#   at its password prompt (the test's own, and TigerVNC's), alone and
#   beside a viewer; and through ssh -L tunnels: made by logins from the
#   viewers' own addresses, one after the other, and made on the server
#   inside a login there (from ::1).
#   x2go (Debian 12): a session of x2goserver started by pyhoca-cli from
#   one address, suspended, resumed from another, the tool in its xterm.
# Each tunnelled case's state (which login's scope made the connection
# into the desktop) is checked with ss --cgroup before the tool runs.

desktops_here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

desktop_fail() { echo "FAIL $*"; fail=1; }

# desktops_configure RESULTS: the asker, xrdp's start of a session, the
# VNC desktop's user and start, and the clients' addresses.
desktops_configure() {
  local results=$1 address user
  printf '%s:%s\n' rovtest2 "$password" rovtest3 "$password" rovxvnc "$password" |
    inside chpasswd || return 1
  inside sh -c 'cat > /usr/local/bin/rovandel-asker && chmod 755 /usr/local/bin/rovandel-asker' <<'ASKER' || return 1
#!/bin/sh
# rovandel-asker ROLE: runs the tool for each request of this user.
dir=/results/ask/$(id -un)
while :; do
  for request in "$dir"/*; do
    name=${request##*/}
    [ -e "$request" ] && [ ! -e "/results/$name.$1.status" ] || continue
    /opt/rovandel/rovandel > "/results/$name.$1.out"
    echo $? > "/results/$name.$1.status"
  done
  sleep 0.2
done
ASKER
  inside sh -c 'cat > /etc/xrdp/startwm.sh && chmod 755 /etc/xrdp/startwm.sh' <<'START' || return 1
#!/bin/sh
xterm -e /usr/local/bin/rovandel-asker xterm &
exec /usr/local/bin/rovandel-asker wm
START
  # tigervncserver wants the machine's full name.
  inside sh -c 'echo "127.0.1.1 $(hostname).localdomain $(hostname)" >> /etc/hosts &&
    echo ":1=rovvnc" >> /etc/tigervnc/vncserver.users &&
    mkdir -p -m 700 ~rovvnc/.vnc ~rovvnc/.ssh &&
    echo securitytypes=none,vncauth > ~rovvnc/.vnc/config &&
    cp /etc/xrdp/startwm.sh ~rovvnc/.vnc/xstartup &&
    cp /root/.ssh/authorized_keys ~rovvnc/.ssh/ &&
    chown -R rovvnc: ~rovvnc/.vnc ~rovvnc/.ssh' || return 1
  # VncAuth's password, for the viewers that stop at its prompt.
  head -c 12 /dev/urandom | base64 | vncpasswd -f |
    inside sh -c 'cat > ~rovvnc/.vnc/passwd && chmod 600 ~rovvnc/.vnc/passwd &&
      chown rovvnc: ~rovvnc/.vnc/passwd' || return 1
  # A tunnel made on the server: rovvnc's own key for its login there.
  inside sh -c 'cat > ~rovvnc/.ssh/id_ed25519 && chown rovvnc: ~rovvnc/.ssh/id_ed25519 &&
    chmod 600 ~rovvnc/.ssh/id_ed25519' < "$work/key" || return 1
  for user in rovtest2 rovtest3 rovxvnc rovvnc; do
    mkdir -p "$results/ask/$user" && chmod 777 "$results/ask/$user" || return 1
  done
  for address in $(seq -f '127.0.0.%g' 60 79); do
    client ip route add local "$address/32" dev lo table local scope host src "$address" ||
      return 1
  done
}

# ask NAME RESULTS USER CASE EXPECTED STATUS: the tool in the user's
# desktop, from its xterm and its window manager.
ask() {
  local role
  touch "$2/ask/$3/$4"
  for role in xterm wm; do
    check "$1: $4, from the $role" "$2" "$4.$role" "$5" "$6"
  done
}

# apart CMD...: this machine's CMD in the container's network, in the
# background, in a session of its own (so that hang_up ends all of it);
# its pid in apart_pid.
apart() {
  setsid nsenter -t "$leader" -n "$@" &
  apart_pid=$!
}
hang_up() { # PID: a client started by apart, and every process of its session
  kill -- "-$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# rdp ADDRESS USER [SESSION TYPE]: a FreeRDP client in the background;
# its pid in rdp_pid.
rdp() {
  apart xvfb-run -a -s '-screen 0 1024x768x24' xfreerdp "/v:$1" "/u:$2" "/p:$password" \
    /cert:ignore ${3:+"/d:$3"} >>"$work/freerdp.log" 2>&1
  rdp_pid=$apart_pid
}

# The display of a user's X server (Xorg or Xvnc, started for the session).
display_of() {
  local uid
  uid=$(inside id -u "$1") || return 1
  pgrep -u "$uid" -a 'Xorg|Xvnc' | grep -o ' :[0-9]*' | head -n 1 | tr -d ' :'
}

# Whether xrdp is connected into the user's session now: to the Xorg
# backend's sockets, or to Xvnc's port; and to chansrv, which it joins a
# moment later (a look in between sees the desktop's links change).
xrdp_connected() { # USER BACKEND
  local n
  n=$(display_of "$1") && [ -n "$n" ] || return 1
  if [ "$2" = Xvnc ]; then
    [ -n "$(client ss -tHn state established "( sport = :$((5900 + n)) )")" ] || return 1
  else
    client ss -xHn | grep -q "xrdp_display_$n " || return 1
  fi
  client ss -xHn | grep -q "xrdp_chansrv_socket_$n "
}
xrdp_gone() { ! xrdp_connected "$@"; }

# xrdp_connect NAME USER ADDRESS BACKEND: connects, and waits until xrdp
# is connected into the session; the client's pid in rdp_pid.
xrdp_connect() {
  rdp "$3" "$2" "$([ "$4" = Xvnc ] && echo Xvnc)"
  wait_until 600 xrdp_connected "$2" "$4" || desktop_fail "$1: $2 from $3 did not connect"
}
xrdp_hang_up() { # NAME USER PID BACKEND
  hang_up "$3"
  wait_until 300 xrdp_gone "$2" "$4" || desktop_fail "$1: $2 stays connected"
}


# far_start: a network namespace of its own for a client, joined to the
# container's by a veth: the client at 10.201.0.61, the container's end
# 10.201.0.1; far_pid holds it.
far_start() {
  unshare --net sleep infinity &
  far_pid=$!
  wait_until 50 sh -c "[ \"\$(readlink /proc/$far_pid/ns/net)\" != \"\$(readlink /proc/self/ns/net)\" ]" &&
    client ip link add rovfar0 type veth peer name rovfar1 netns "$far_pid" &&
    client ip addr add 10.201.0.1/24 dev rovfar0 && client ip link set rovfar0 up &&
    nsenter -t "$far_pid" -n sh -c 'ip link set lo up && ip addr add 10.201.0.61/24 dev rovfar1 &&
      ip link set rovfar1 up'
}
goodbye_waits() {
  client ss -tnH state fin-wait-1 state fin-wait-2 dst 10.201.0.61 | grep -q .
}
far_stop() {
  client ip link del rovfar0 2>/dev/null
  kill "$far_pid" 2>/dev/null
  wait "$far_pid" 2>/dev/null
}

# lost_client_case NAME RESULTS: rovtest2's client in the far network,
# frozen and cut off; the same user reconnects from 127.0.0.62.  xrdp's
# goodbye to the lost client is never acknowledged.
lost_client_case() {
  local name=$1 results=$2 lost
  far_start || { desktop_fail "$name: no far network"; far_stop; return; }
  setsid nsenter -t "$far_pid" -n xvfb-run -a -s '-screen 0 1024x768x24' xfreerdp /v:10.201.0.1 \
    /u:rovtest2 "/p:$password" /cert:ignore >>"$work/freerdp.log" 2>&1 &
  lost=$!
  wait_until 600 xrdp_connected rovtest2 Xorg || desktop_fail "$name: the far client did not connect"
  ask "$name: xrdp" "$results" rovtest2 xrdp-from-far 'WTSClientAddress: 10.201.0.61\r\n' 0
  kill -STOP -- "-$lost"
  nsenter -t "$far_pid" -n ip link set rovfar1 down
  # Back: xrdp lets the lost client go, and its goodbye waits.
  rdp 127.0.0.62 rovtest2
  wait_until 600 goodbye_waits || desktop_fail "$name: xrdp kept the lost client"
  wait_until 600 xrdp_connected rovtest2 Xorg || desktop_fail "$name: rovtest2 did not reconnect"
  ask "$name: xrdp" "$results" rovtest2 xrdp-back-after-a-drop 'WTSClientAddress: 127.0.0.62\r\n' 0
  kill -KILL -- "-$lost" 2>/dev/null
  wait "$lost" 2>/dev/null
  xrdp_hang_up "$name" rovtest2 "$rdp_pid" Xorg
  far_stop
}

# A bare TCP connection to xrdp's port: xrdp's login screen is anyone's,
# so its address counts, as a second client's would.
bare_rdp() { # FROM
  apart python3 -c 'import socket, sys, time
s = socket.create_connection((sys.argv[1], 3389), source_address=(sys.argv[1], 0))
time.sleep(600)' "$1"
  bare_pid=$apart_pid
  wait_until 100 connected_from "$1" 3389 || desktop_fail "bare connection from $1"
}
connected_from() { # ADDRESS PORT: a connection from ADDRESS to PORT is established
  client ss -tnH state established src "$1" "( dport = :$2 )" | grep -q .
}

xrdp_cases() { # NAME RESULTS
  local name=$1 results=$2 first second
  # One user: connected, disconnected, reconnected from elsewhere.
  xrdp_connect "$name" rovtest2 127.0.0.61 Xorg
  first=$rdp_pid
  ask "$name: xrdp" "$results" rovtest2 xrdp-from-61 'WTSClientAddress: 127.0.0.61\r\n' 0
  xrdp_hang_up "$name" rovtest2 "$first" Xorg
  ask "$name: xrdp" "$results" rovtest2 xrdp-disconnected "$unknown" 0
  xrdp_connect "$name" rovtest2 127.0.0.62 Xorg
  first=$rdp_pid
  ask "$name: xrdp" "$results" rovtest2 xrdp-again-from-62 'WTSClientAddress: 127.0.0.62\r\n' 0
  bare_rdp 127.0.0.68
  ask "$name: xrdp" "$results" rovtest2 xrdp-bare-beside-62 "$unknown" 0
  hang_up "$bare_pid"
  # A second user at the same time: from a third address, then from the
  # first user's; then the first's client gone while the second's stays.
  xrdp_connect "$name" rovtest3 127.0.0.63 Xorg
  second=$rdp_pid
  ask "$name: xrdp" "$results" rovtest2 xrdp-beside-63 "$unknown" 0
  ask "$name: xrdp" "$results" rovtest3 xrdp-63-beside-62 "$unknown" 0
  xrdp_hang_up "$name" rovtest3 "$second" Xorg
  xrdp_connect "$name" rovtest3 127.0.0.62 Xorg
  second=$rdp_pid
  ask "$name: xrdp" "$results" rovtest2 xrdp-beside-62 'WTSClientAddress: 127.0.0.62\r\n' 0
  ask "$name: xrdp" "$results" rovtest3 xrdp-62-beside-62 'WTSClientAddress: 127.0.0.62\r\n' 0
  xrdp_hang_up "$name" rovtest2 "$first" Xorg
  ask "$name: xrdp" "$results" rovtest2 xrdp-gone-beside-62 "$unknown" 0
  ask "$name: xrdp" "$results" rovtest3 xrdp-62-alone 'WTSClientAddress: 127.0.0.62\r\n' 0
  xrdp_hang_up "$name" rovtest3 "$second" Xorg
  lost_client_case "$name" "$results"

  # The Xvnc backend.
  xrdp_connect "$name" rovxvnc 127.0.0.71 Xvnc
  first=$rdp_pid
  ask "$name: xrdp's Xvnc" "$results" rovxvnc xvnc-from-71 'WTSClientAddress: 127.0.0.71\r\n' 0
  xrdp_hang_up "$name" rovxvnc "$first" Xvnc
  ask "$name: xrdp's Xvnc" "$results" rovxvnc xvnc-disconnected "$unknown" 0
  xrdp_connect "$name" rovxvnc 127.0.0.72 Xvnc
  first=$rdp_pid
  ask "$name: xrdp's Xvnc" "$results" rovxvnc xvnc-again-from-72 'WTSClientAddress: 127.0.0.72\r\n' 0
  xrdp_hang_up "$name" rovxvnc "$first" Xvnc
}

# viewer FROM [PORT]: a viewer of display 1 (or of a tunnel's PORT on
# 127.0.0.1) with the desktop owner's uid, as a viewer on another
# computer has none of this machine's; waits until it is connected.
# viewer FROM [PORT [STAGE]]: STAGE as rfb-viewer.py's.
viewer() {
  local out
  out=$(mktemp "$work/viewer-XXXXXX")
  apart setpriv --reuid="$vnc_uid" --regid="$vnc_uid" --clear-groups \
    /usr/bin/python3 "$desktops_here/harness/rfb-viewer.py" "$1" 127.0.0.1 "${2:-5901}" ${3:-} \
    >"$out" 2>&1
  viewers+=" $apart_pid"
  wait_until 300 grep -q connected "$out" || { desktop_fail "viewer from $1:"; cat "$out"; }
}
viewers_gone() { [ -z "$(client ss -tHn state established '( sport = :5901 )')" ]; }
vnc_listens() { [ -n "$(client ss -tlnH '( sport = :5901 )')" ]; }
hang_up_viewers() {
  local pid
  for pid in $viewers; do hang_up "$pid"; done
  viewers=
  wait_until 300 viewers_gone || desktop_fail "the viewers stay connected"
}

# scope_login PORT: the remote host and state of the logind session whose
# scope made the established connection into 127.0.0.1:PORT, as ss
# --cgroup shows it.
scope_login() {
  local session
  session=$(client ss -tnH --cgroup state established "( dst 127.0.0.1:$1 )" |
    grep -o 'session-[0-9]*\.scope' | sort -u)
  case $session in
    session-*.scope) ;;
    *) echo "no session scope: '$session'"; return ;;
  esac
  session=${session#session-}
  inside loginctl show-session "${session%.scope}" -p RemoteHost -p State --value | words
}

# tunnel NAME FROM PORT: ssh -L from FROM, as the desktop's owner, to the
# desktop through PORT on this computer's 127.0.0.1; its pid in tunnel.
tunnel() {
  apart ssh -N -F /dev/null -i "$work/key" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
    -o ExitOnForwardFailure=yes -b "$2" -L "127.0.0.1:$3:127.0.0.1:5901" \
    "rovvnc@$2" </dev/null >"$work/tunnel.log" 2>&1
  tunnel=$apart_pid
  wait_until 300 listens "$3" || { desktop_fail "$1: no tunnel"; cat "$work/tunnel.log"; }
}
listens() { [ -n "$(client ss -tlnH "( sport = :$1 )")" ]; }

vnc_cases() { # NAME RESULTS
  local name=$1 results=$2 tunnel home
  viewers=
  vnc_uid=$(inside id -u rovvnc)
  if ! inside systemctl start tigervncserver@:1 || ! wait_until 300 vnc_listens; then
    desktop_fail "$name: no VNC desktop:"
    inside journalctl -u tigervncserver@:1 --no-pager | tail -n 20
    return
  fi
  ask "$name: VNC" "$results" rovvnc vnc-none "$unknown" 0
  viewer 127.0.0.64
  ask "$name: VNC" "$results" rovvnc vnc-from-64 'WTSClientAddress: 127.0.0.64\r\n' 0
  hang_up_viewers
  viewer 127.0.0.65
  ask "$name: VNC" "$results" rovvnc vnc-again-from-65 'WTSClientAddress: 127.0.0.65\r\n' 0
  viewer 127.0.0.66
  ask "$name: VNC" "$results" rovvnc vnc-two-viewers "$unknown" 0
  hang_up_viewers
  ask "$name: VNC" "$results" rovvnc vnc-none-again "$unknown" 0
  # Connections that have not been sent the desktop: a bare one, and
  # viewers at the password prompt (TigerVNC's own from 127.0.0.1);
  # alone, then all of them beside a viewer.
  viewer 127.0.0.68 5901 bare
  ask "$name: VNC" "$results" rovvnc vnc-bare "$unknown" 0
  hang_up_viewers
  viewer 127.0.0.69 5901 prompt
  ask "$name: VNC" "$results" rovvnc vnc-at-the-prompt "$unknown" 0
  viewer 127.0.0.68 5901 bare
  # (Its home and temporary files in a folder of its own, which goes
  # with the test's.)
  home=$(mktemp -d "$TMPDIR/viewer-XXXXXX") && chown "$vnc_uid" "$home"
  apart setpriv --reuid="$vnc_uid" --regid="$vnc_uid" --clear-groups env HOME="$home" \
    TMPDIR="$home" xvfb-run -a xtigervncviewer -SecurityTypes VncAuth 127.0.0.1::5901 \
    >"$work/tigervnc.log" 2>&1
  viewers+=" $apart_pid"
  wait_until 300 connected_from 127.0.0.1 5901 ||
    { desktop_fail "$name: TigerVNC's viewer did not connect"; cat "$work/tigervnc.log"; }
  viewer 127.0.0.64
  ask "$name: VNC" "$results" rovvnc vnc-beside-the-prompts 'WTSClientAddress: 127.0.0.64\r\n' 0
  hang_up_viewers
  # ssh -L from 127.0.0.67, then from 127.0.0.68, as the desktop's owner:
  # the X server sees sshd's connection from 127.0.0.1, made in the
  # scope of that SSH login.
  local from
  for from in 127.0.0.67 127.0.0.68; do
    tunnel "$name" "$from" 15901
    viewer 127.0.0.1 15901
    expect "$name: VNC: the tunnel from $from is its login's" "$from active" "$(scope_login 5901)"
    ask "$name: VNC" "$results" rovvnc "vnc-through-ssh-L-from-$from" "WTSClientAddress: $from\r\n" 0
    hang_up_viewers
    hang_up "$tunnel"
  done
  # The tunnel made on the server inside a login from 127.0.0.69 (to
  # localhost: that login comes from ::1), a viewer from 127.0.0.70.
  apart ssh -tt -F /dev/null -i "$work/key" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
    -b 127.0.0.69 rovvnc@127.0.0.69 \
    "exec ssh -N -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes -L 127.0.0.1:15902:127.0.0.1:5901 rovvnc@::1" \
    </dev/null >"$work/tunnel.log" 2>&1
  tunnel=$apart_pid
  wait_until 300 listens 15902 || { desktop_fail "$name: no tunnel on the server"; cat "$work/tunnel.log"; }
  viewer 127.0.0.70 15902
  expect "$name: VNC: the tunnel made on the server is the login from ::1's" "::1 active" \
    "$(scope_login 5901)"
  ask "$name: VNC" "$results" rovvnc vnc-through-a-tunnel-made-on-the-server "$unknown" 0
  hang_up_viewers
  hang_up "$tunnel"
  inside systemctl stop tigervncserver@:1
}

# x2go: rovx2go's session, its command an xterm that runs the tool on
# request; pyhoca-cli, x2go's client, runs as rovclient on a display of
# its own (outside every login of the container, as on another computer).
x2go_configure() {
  inside sh -c 'useradd -m -s /bin/sh rovx2go && useradd -m -s /bin/sh rovclient' || return 1
  printf 'rovx2go:%s\n' "$password" | inside chpasswd || return 1
  mkdir -p "$results/ask/rovx2go" && chmod 777 "$results/ask/rovx2go" || return 1
  # x2goagent takes its client's connection from localhost, by name.
  inside sh -c 'grep -q "^127\.0\.0\.1[[:space:]].*localhost" /etc/hosts ||
    echo "127.0.0.1 localhost" >> /etc/hosts' || return 1
  inside sh -c 'cat > /usr/local/bin/rovandel-x2go-session && chmod 755 /usr/local/bin/rovandel-x2go-session' <<'SESSION'
#!/bin/sh
exec xterm -e /usr/local/bin/rovandel-asker xterm
SESSION
}

# pyhoca ADDRESS ARGS...: pyhoca-cli connecting to the container at
# ADDRESS (and so from it), in the background; its pid in pyhoca_pid.
pyhoca() {
  local address=$1
  shift
  setsid nsenter -t "$leader" -m -u -i -n -p setpriv --reuid=rovclient --regid=rovclient \
    --init-groups env -i HOME=/home/rovclient PATH=/usr/bin:/bin TMPDIR=/tmp \
    xvfb-run -a pyhoca-cli --server "$address" -u rovx2go --password "$password" \
    --add-to-known-hosts --sound none -g 800x600 "$@" >>"$work/pyhoca.log" 2>&1 &
  pyhoca_pid=$!
}
# x2go_session FIELD: a field of rovx2go's one session as x2golistsessions
# gives it (2 its name, 5 its state, 9 the agent's port).
x2go_session() { inside su rovx2go -c x2golistsessions | cut -d'|' -f"$1"; }
x2go_state() { [ "$(x2go_session 5)" = "$1" ]; }
x2go_connected() {
  local port
  port=$(x2go_session 9) && [ -n "$port" ] &&
    [ -n "$(client ss -tnH state established "( dst 127.0.0.1:$port )")" ]
}
x2go_ask() { # NAME RESULTS CASE EXPECTED STATUS
  touch "$2/ask/rovx2go/$3"
  check "$1: $3, from the session's xterm" "$2" "$3.xterm" "$4" "$5"
}

x2go_cases() { # NAME RESULTS
  local name=$1 results=$2 session
  x2go_configure || { desktop_fail "$name: x2go could not be set up"; return; }
  pyhoca 127.0.0.73 -c /usr/local/bin/rovandel-x2go-session
  if ! wait_until 600 x2go_connected; then
    desktop_fail "$name: no x2go session:"
    tail -n 20 "$work/pyhoca.log"
    return
  fi
  expect "$name: x2go: the agent's client is the login from 127.0.0.73" "127.0.0.73 active" \
    "$(scope_login "$(x2go_session 9)")"
  x2go_ask "$name: x2go" "$results" x2go-from-73 'WTSClientAddress: 127.0.0.73\r\n' 0
  # The client gone: the session is suspended, its login closing.
  hang_up "$pyhoca_pid"
  wait_until 300 x2go_state S || desktop_fail "$name: the x2go session was not suspended"
  expect "$name: x2go: suspended, nobody connected into the agent" "" \
    "$(client ss -tnH --cgroup state established "( dst 127.0.0.1:$(x2go_session 9) )")"
  x2go_ask "$name: x2go" "$results" x2go-suspended "$unknown" 0
  session=$(x2go_session 2)
  pyhoca 127.0.0.74 -R "$session"
  wait_until 600 x2go_connected || desktop_fail "$name: the x2go session was not resumed"
  expect "$name: x2go: resumed, the agent's client is the login from 127.0.0.74" \
    "127.0.0.74 active" "$(scope_login "$(x2go_session 9)")"
  x2go_ask "$name: x2go" "$results" x2go-resumed-from-74 'WTSClientAddress: 127.0.0.74\r\n' 0
  hang_up "$pyhoca_pid"
  inside su rovx2go -c "x2goterminate-session '$session'" >/dev/null 2>&1
}

# desktop_cases NAME RESULTS: every case above, in a booted container.
desktop_cases() {
  desktops_configure "$2" || { desktop_fail "$1: the desktops could not be set up"; return; }
  xrdp_cases "$1" "$2"
  # TigerVNC's unit and x2go as measured: Debian 12's.
  [ "$1" = debian12 ] && vnc_cases "$1" "$2"
  [ "$1" = debian12 ] && x2go_cases "$1" "$2"
}
