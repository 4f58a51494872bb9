# GNOME's remote desktop in a booted container (sourced by
# containers_test.sh, whose helpers it uses), in the shape it leaves in
# logind and /proc, each part played by tests/harness/gnome-standins.py:
# logind sessions made in the container's own logind as pam_systemd makes
# them; a user's gnome-remote-desktop daemon (a process of the user's
# service manager, run from an executable of the daemon's name) holding
# the RDP connections that another user's process, the system daemon,
# accepted and handed over on a unix socket; RDP clients on loopback
# addresses of their own (127.0.0.80 to .89).  The tool runs in the
# user's service manager, where a GNOME session's shell, terminals and
# autostart programs run, and in the session's scope.
#   Remote Login: a remote seatless wayland session with GDM's remote host
#     0.0.0.0; the client connected, gone, reconnected from another
#     address, and two clients at once.
#   The headless route: a user whose only session is an SSH login, whose
#     daemon serves a headless desktop.
#   Desktop Sharing: a user's local desktop on seat0, shared.

# gnome_user USER: a user of the case's own (the container's root is a
# throwaway overlay), whom no earlier login of the container makes
# logind's display session for; prints the user's number.
gnome_user() { inside useradd -m -s /bin/sh "$1" && inside id -u "$1"; }

# gnome_session TAG UID TYPE SEAT HOST: the session's leader, taking
# names on $results/TAG.fifo to run the tool in its scope.
gnome_session() {
  mkfifo "$results/$1.fifo" &&
    inside systemd-run --quiet --collect --unit="rovandel-session-$1" python3 "$standins" \
      session "$2" "$3" "$4" "$5" "/results/$1.fifo" /opt/rovandel/rovandel &&
    wait_until 100 test -s "$results/$1.fifo.id" &&
    wait_until 100 inside test -S "/run/user/$2/systemd/private"
}

as_gnome_user() { # USER CMD...
  local user=$1
  shift
  inside setpriv --reuid="$user" --regid="$user" --init-groups \
    env XDG_RUNTIME_DIR="/run/user/$(inside id -u "$user")" "$@"
}

# gnome_daemon USER PORT: the user's daemon, and the system daemon handing
# it what it accepts on PORT; $results/USER.state says how many
# connections the user's daemon holds.
gnome_daemon() {
  as_gnome_user "$1" systemd-run --user --quiet --collect --unit=rovandel-grd \
    /usr/libexec/gnome-remote-desktop-daemon "$standins" daemon "/results/$1.sock" \
    "/results/$1.state" &&
    wait_until 100 test -S "$results/$1.sock" &&
    inside systemd-run --quiet --collect --uid=nobody --unit="rovandel-grd-$1" python3 \
      "$standins" acceptor "$2" "/results/$1.sock" &&
    wait_until 100 sh -c "nsenter -t $leader -n ss -Hltn 'sport = :$2' | grep -q ."
}

# rdp_connect USER PORT ADDRESS HELD: a client from ADDRESS, until the
# user's daemon holds HELD connections.
rdp_connect() {
  nsenter -t "$leader" -n python3 "$here/harness/gnome-standins.py" client "$3" 127.0.0.1 "$2" &
  rdp_clients+=($!)
  wait_until 100 grep -qx "$4" "$results/$1.state" ||
    { echo "FAIL $name: GNOME: no connection from $3"; fail=1; }
}
# rdp_disconnect USER: every client gone, until the daemon holds none.
rdp_disconnect() {
  kill "${rdp_clients[@]}" 2>/dev/null
  wait "${rdp_clients[@]}" 2>/dev/null
  rdp_clients=()
  wait_until 100 grep -qx 0 "$results/$1.state" ||
    { echo "FAIL $name: GNOME: the daemon kept its connections"; fail=1; }
}
in_manager() { as_gnome_user "$1" systemd-run --user --quiet --collect sh -c "$(report "$2")"; }
in_scope() { echo "$2" > "$results/$1.fifo"; }

# gnome_cases NAME RESULTS
gnome_cases() {
  local name=$1 results=$2 uid standins=/results/gnome-standins.py rdp_clients=()
  local at80='WTSClientAddress: 127.0.0.80\r\n' at81='WTSClientAddress: 127.0.0.81\r\n'
  local not_found='*** WTSQuerySessionInformation failed, error 7022\r\n*** Cannot determine if running on Console; not running test.\r\n'
  if ! cp "$here/harness/gnome-standins.py" "$results/" ||
    ! inside sh -c 'cp "$(readlink -f /usr/bin/python3)" /usr/libexec/gnome-remote-desktop-daemon'
  then
    echo "FAIL $name: GNOME: no stand-ins"
    fail=1
    return
  fi

  # Remote Login.
  if uid=$(gnome_user rovgnome) && gnome_session login "$uid" wayland '' 0.0.0.0 &&
    gnome_daemon rovgnome 3390; then
    rdp_connect rovgnome 3390 127.0.0.80 1
    in_manager rovgnome login-manager-connected
    check "$name: GNOME, service manager, connected" "$results" login-manager-connected "$at80" 0
    in_scope login login-scope-connected
    check "$name: GNOME, session scope, connected" "$results" login-scope-connected "$at80" 0
    rdp_disconnect rovgnome
    in_manager rovgnome login-manager-gone
    check "$name: GNOME, service manager, disconnected" "$results" login-manager-gone "$unknown" 0
    in_scope login login-scope-gone
    check "$name: GNOME, session scope, disconnected" "$results" login-scope-gone "$unknown" 0
    rdp_connect rovgnome 3390 127.0.0.81 1
    in_manager rovgnome login-manager-again
    check "$name: GNOME, service manager, reconnected" "$results" login-manager-again "$at81" 0
    in_scope login login-scope-again
    check "$name: GNOME, session scope, reconnected" "$results" login-scope-again "$at81" 0
    rdp_connect rovgnome 3390 127.0.0.82 2
    in_manager rovgnome login-manager-two
    check "$name: GNOME, service manager, two clients" "$results" login-manager-two "$unknown" 0
    rdp_disconnect rovgnome
  else
    echo "FAIL $name: GNOME Remote Login's session and daemons did not start"
    fail=1
  fi

  # The headless route: the desktop runs in the service manager, and the
  # user's display session is the SSH login, a text session.
  if uid=$(gnome_user rovheadless) && gnome_session headless "$uid" tty '' 127.0.0.83 &&
    gnome_daemon rovheadless 3391; then
    rdp_connect rovheadless 3391 127.0.0.84 1
    in_manager rovheadless headless-manager
    check "$name: GNOME headless, service manager" "$results" headless-manager "$not_found" 1
    in_scope headless headless-ssh
    check "$name: GNOME headless, the SSH login" "$results" headless-ssh \
      'WTSClientAddress: 127.0.0.83\r\n' 0
    rdp_disconnect rovheadless
  else
    echo "FAIL $name: GNOME's headless session and daemons did not start"
    fail=1
  fi

  # Desktop Sharing: the user sits at the machine, whoever watches.
  if uid=$(gnome_user rovshare) && gnome_session share "$uid" wayland seat0 '' &&
    gnome_daemon rovshare 3392; then
    rdp_connect rovshare 3392 127.0.0.85 1
    in_manager rovshare share-manager
    check "$name: GNOME Desktop Sharing, service manager" "$results" share-manager "$console" 1
    in_scope share share-scope
    check "$name: GNOME Desktop Sharing, session scope" "$results" share-scope "$console" 1
    rdp_disconnect rovshare
  else
    echo "FAIL $name: GNOME's shared desktop and daemons did not start"
    fail=1
  fi
}
