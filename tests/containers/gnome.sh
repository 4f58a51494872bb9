# GNOME Remote Login's shape in a booted container (sourced by
# containers_test.sh, whose helpers it uses): a remote seatless wayland
# session with GDM's remote host 0.0.0.0, made in the container's logind
# as pam_systemd makes one; the user's handover daemon, a process of the
# user's service manager run from an executable of the daemon's name,
# holding the RDP connection that another user's process (the system
# daemon) accepted and handed over on a unix socket; and RDP clients on
# loopback addresses of their own (127.0.0.80 to .89).  The tool runs in
# the user's service manager, where a GNOME session's terminals run, and
# in the session's scope, with the client connected, after it left, after
# a reconnect from another address, and with two clients at once.
# (tests/harness/gnome-standins.py plays each part.)

# gnome_cases NAME RESULTS
gnome_cases() {
  local name=$1 results=$2 uid clients=() standins=/results/gnome-standins.py
  local fifo=$results/scope.fifo state=$results/handover.state
  # A user of its own, whom no earlier login of the container is logind's
  # display session for (the container's root is a throwaway overlay).
  cp "$here/harness/gnome-standins.py" "$results/" && mkfifo "$fifo" &&
    inside useradd -m -s /bin/sh rovgnome && uid=$(inside id -u rovgnome) ||
    { echo "FAIL $name: GNOME: no stand-ins"; fail=1; return; }
  as_user() {
    inside setpriv --reuid=rovgnome --regid=rovgnome --init-groups \
      env XDG_RUNTIME_DIR="/run/user/$uid" "$@"
  }
  # rdp_connect ADDRESS HELD: a client from ADDRESS, until the daemon holds HELD.
  rdp_connect() {
    nsenter -t "$leader" -n python3 "$here/harness/gnome-standins.py" client "$1" 127.0.0.1 3390 &
    clients+=($!)
    wait_until 100 grep -qx "$2" "$state"
  }
  rdp_disconnect() { # HELD: every client gone, until the daemon holds HELD
    kill "${clients[@]}" 2>/dev/null
    wait "${clients[@]}" 2>/dev/null
    clients=()
    wait_until 100 grep -qx "$1" "$state"
  }
  in_manager() { as_user systemd-run --user --quiet --collect sh -c "$(report "$1")"; }
  in_scope() { echo "$1" > "$fifo"; }

  inside sh -c 'cp "$(readlink -f /usr/bin/python3)" /usr/libexec/gnome-remote-desktop-daemon' &&
    inside systemd-run --quiet --collect --unit=rovandel-gdm-session python3 "$standins" session \
      "$uid" 0.0.0.0 /results/scope.fifo /opt/rovandel/rovandel &&
    wait_until 100 test -s "$fifo.id" &&
    wait_until 100 inside test -S "/run/user/$uid/systemd/private" &&
    as_user systemd-run --user --quiet --collect --unit=rovandel-grd-handover \
      /usr/libexec/gnome-remote-desktop-daemon "$standins" daemon /results/handover.sock \
      /results/handover.state &&
    wait_until 100 test -S "$results/handover.sock" &&
    inside systemd-run --quiet --collect --uid=nobody --unit=rovandel-grd-system python3 \
      "$standins" acceptor 3390 /results/handover.sock &&
    wait_until 100 sh -c "nsenter -t $leader -n ss -Hltn 'sport = :3390' | grep -q ." ||
    { echo "FAIL $name: GNOME: the session and daemons did not start"; fail=1; return; }

  rdp_connect 127.0.0.80 1 || { echo "FAIL $name: GNOME: no connection from 127.0.0.80"; fail=1; }
  in_manager gnome-manager-connected
  check "$name: GNOME, service manager, connected" "$results" gnome-manager-connected \
    'WTSClientAddress: 127.0.0.80\r\n' 0
  in_scope gnome-scope-connected
  check "$name: GNOME, session scope, connected" "$results" gnome-scope-connected \
    'WTSClientAddress: 127.0.0.80\r\n' 0

  rdp_disconnect 0 || { echo "FAIL $name: GNOME: the daemon kept the connection"; fail=1; }
  in_manager gnome-manager-disconnected
  check "$name: GNOME, service manager, disconnected" "$results" gnome-manager-disconnected \
    "$unknown" 0
  in_scope gnome-scope-disconnected
  check "$name: GNOME, session scope, disconnected" "$results" gnome-scope-disconnected \
    "$unknown" 0

  rdp_connect 127.0.0.81 1 || { echo "FAIL $name: GNOME: no connection from 127.0.0.81"; fail=1; }
  in_manager gnome-manager-reconnected
  check "$name: GNOME, service manager, reconnected" "$results" gnome-manager-reconnected \
    'WTSClientAddress: 127.0.0.81\r\n' 0
  in_scope gnome-scope-reconnected
  check "$name: GNOME, session scope, reconnected" "$results" gnome-scope-reconnected \
    'WTSClientAddress: 127.0.0.81\r\n' 0

  rdp_connect 127.0.0.82 2 || { echo "FAIL $name: GNOME: no connection from 127.0.0.82"; fail=1; }
  in_manager gnome-manager-two
  check "$name: GNOME, service manager, two clients" "$results" gnome-manager-two "$unknown" 0
  rdp_disconnect 0
}
