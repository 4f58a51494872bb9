#!/usr/bin/env bash
# rovandel on Linux terminal servers as they run today: Debian 12 and 13
# roots (tests/harness/debian-root.sh) booted with their own systemd and
# systemd-logind in containers (systemd-nspawn), each in a network
# namespace of its own.  In each, the tool's whole output, written to a
# file inside the session, and its status for: an SSH login with a
# terminal, a command over SSH without one, an xrdp desktop from a
# FreeRDP client (the tool run from the session's startwm.sh and from an
# xterm on its display), the desktops of tests/containers/desktops.sh
# (xrdp reconnects, VNC viewers), a login on the container's console, and
# (Debian 12) tmux and screen attached from several logins
# (tests/containers/multiplexers.sh).  Each
# client has a loopback address of its own, so that a wrong answer shows.
# Everything runs in tests/harness/hermetic.sh's namespaces; each container is
# powered off and its cgroups removed.  Exit 77 (skipped) where it cannot
# run: not as root, a tool missing, no cgroup to start from; under CI a
# failure instead.
#   containers_test.sh EXE [CACHE]   (CACHE: else $ROVANDEL_TEST_CACHE, else
#   /var/cache/rovandel-tests)
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cache=${2:-${ROVANDEL_TEST_CACHE:-/var/cache/rovandel-tests}}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness/expect.sh"
. "$here/containers/desktops.sh"
. "$here/containers/multiplexers.sh"
. "$here/containers/gnome.sh"
[ "$(id -u)" -eq 0 ] || skip "booting containers needs root"
for program in mmdebstrap systemd-nspawn nsenter ip ss pgrep setpriv python3 tmux xvfb-run \
  xfreerdp ssh ssh-keygen xtigervncviewer vncpasswd; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done
# The cgroup hierarchies a container's systemd needs a subtree of: the
# unified one, and systemd's own where both are mounted.
hierarchies=
for dir in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
  [ -w "$dir/cgroup.procs" ] && hierarchies+=" $dir"
done
if [ -z "$hierarchies" ] && [ "$(stat -fc %T /sys/fs/cgroup 2>/dev/null)" = cgroup2fs ]; then
  hierarchies=/sys/fs/cgroup
fi
[ -n "$hierarchies" ] || skip "no cgroup hierarchy to start a container from"

# The roots are made before the namespaces are entered (this part runs in
# both), and only once.
roots=()
for suite in bookworm trixie; do
  root=$(bash "$here/harness/debian-root.sh" "$suite" "$cache") || { echo "FAIL no $suite root"; exit 1; }
  roots+=("$root")
done

. "$here/harness/hermetic.sh"
hermetic_enter "$@"

work=$(mktemp -d "$TMPDIR/containers-XXXXXX")
consoles() { tmux -S "$work/consoles.sock" "$@"; }
ssh-keygen -q -t ed25519 -N '' -C rovandel-containers -f "$work/key" || exit 1
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')

nspawn_pid=
leader=
cgroup_name=

# boot NAME ROOT RESULTS: boots the root in a console of its own, from a
# cgroup of its own on each hierarchy; sets leader (its init's process).
boot() {
  local name=$1 root=$2 results=$3 dir enter=
  cgroup_name=rovandel-test-$name-${work##*-}
  for dir in $hierarchies; do
    mkdir "$dir/$cgroup_name" || return 1
    enter+="echo \$\$ > $dir/$cgroup_name/cgroup.procs && "
  done
  consoles new-session -d -s "$name" -x 160 -y 50 "$enter exec systemd-nspawn -q -D '$root' \
    -M '$name' -b --register=no --keep-unit --link-journal=no --private-network \
    --volatile=overlay --bind-ro='$(dirname "$exe")':/opt/rovandel --bind='$results':/results \
    2>'$work/$name.nspawn.log'"
  nspawn_pid=$(consoles list-panes -t "$name" -F '#{pane_pid}')
  wait_until 100 pgrep -P "$nspawn_pid" -x systemd >/dev/null || return 1
  leader=$(pgrep -P "$nspawn_pid" -x systemd)
  wait_until 600 inside sh -c 'systemctl is-system-running 2>/dev/null | grep -qE "^(running|degraded)$"'
}

# inside CMD...: runs CMD in the container, as its own processes do not:
# outside its services and sessions.
inside() { nsenter -t "$leader" -m -u -i -n -p "$@"; }
# client CMD...: runs this machine's CMD in the container's network.
client() { nsenter -t "$leader" -n "$@"; }

# power_off: asks the container's init to power off, waits for it, and
# removes its cgroups.
power_off() {
  local dir
  [ -n "$nspawn_pid" ] || return 0
  kill -TERM "$nspawn_pid" 2>/dev/null
  wait_until 300 sh -c "! kill -0 $nspawn_pid 2>/dev/null" || kill -KILL "$nspawn_pid" 2>/dev/null
  # (The container's last processes may end after its init.)
  for dir in $hierarchies; do
    [ -d "$dir/$cgroup_name" ] || continue
    wait_until 100 cgroup_empty "$dir/$cgroup_name"
    find "$dir/$cgroup_name" -depth -type d -exec rmdir {} +
  done
  nspawn_pid=
}
cgroup_empty() { ! find "$1" -name cgroup.procs -exec cat {} + | grep -q .; }
trap 'power_off; consoles kill-server 2>/dev/null' EXIT

# What each login runs: the tool, its output and status into /results.
report() { echo "/opt/rovandel/rovandel > /results/$1.out; echo \$? > /results/$1.status"; }

# configure: the logins' password, root's key, the desktop's start, and a
# loopback address for each client.
configure() {
  local address
  printf 'root:%s\nrovtest:%s\n' "$password" "$password" | inside chpasswd || return 1
  inside sh -c 'mkdir -p -m 700 /root/.ssh && cat > /root/.ssh/authorized_keys' < "$work/key.pub" ||
    return 1
  # The desktop reports, then an xterm on its display does.
  inside sh -c 'cat > /etc/xrdp/startwm.sh && chmod 755 /etc/xrdp/startwm.sh' <<START || return 1
#!/bin/sh
$(report startwm)
xterm -e sh -c '$(report xterm)' &
exec sleep 600
START
  for address in 127.0.0.5 127.0.0.6 127.0.0.7; do
    client ip route add local "$address/32" dev lo table local scope host src "$address" ||
      return 1
  done
}

container_ssh() { # OPTS ADDRESS CMD
  # shellcheck disable=SC2086 # the options are words
  client ssh $1 -F /dev/null -i "$work/key" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
    "root@$2" "$3" </dev/null >/dev/null 2>&1
}

console_shows() { consoles capture-pane -p -t "$1" | grep -q "$2"; }

check() { # NAME RESULTS CASE EXPECTED STATUS
  wait_until 600 test -s "$2/$3.status"
  expect_run "$1" "$4" "$5" "$(cat "$2/$3.status" 2>/dev/null)" "$2/$3.out"
}

unknown='*** WTSQuerySessionInformation failed, error 1168\r\n'
console='\r\n*** This test cannot be run on the Console WinStation.\r\n*** Log in with a Terminal RDP Client and run the test again.\r\n'

# run_container NAME ROOT DESKTOP UTMP: every login in one container;
# DESKTOP is what the remote desktop's reports must say, UTMP whether the
# container has login records at all (present or absent).
run_container() {
  local name=$1 results=$work/$1
  mkdir "$results" && chmod 1777 "$results"
  if ! boot "$name" "$2" "$results" || ! configure; then
    echo "FAIL $name: the container did not boot:"
    cat "$work/$name.nspawn.log"
    consoles capture-pane -p -t "$name" | tail -n 20
    fail=1
    power_off
    return
  fi
  local utmp=absent
  inside test -e /run/utmp && utmp=present
  expect "$name: /run/utmp" "$4" "$utmp"
  container_ssh -tt 127.0.0.5 "$(report ssh)"
  check "$name: SSH login with a terminal" "$results" ssh 'WTSClientAddress: 127.0.0.5\r\n' 0
  container_ssh -T 127.0.0.6 "$(report command)"
  check "$name: command over SSH" "$results" command 'WTSClientAddress: 127.0.0.6\r\n' 0
  [ "$name" = debian12 ] && multiplexer_cases "$name" "$results"

  rdp 127.0.0.7 rovtest
  check "$name: xrdp desktop, from startwm.sh" "$results" startwm "$3" 0
  check "$name: xrdp desktop, from an xterm there" "$results" xterm "$3" 0
  hang_up "$rdp_pid"
  desktop_cases "$name" "$results"

  wait_until 300 console_shows "$name" 'login: *$'
  consoles send-keys -t "$name" root Enter
  wait_until 100 console_shows "$name" 'Password: *$'
  consoles send-keys -t "$name" "$password" Enter
  wait_until 100 console_shows "$name" '# *$'
  consoles send-keys -t "$name" "$(report console)" Enter
  check "$name: login on the console" "$results" console "$console" 1
  gnome_cases "$name" "$results"
  power_off
}

# Debian 12: xrdp 0.9 tells logind no client, and the one client connected
# is known by its connection; utmp holds the SSH login.
run_container debian12 "${roots[0]}" 'WTSClientAddress: 127.0.0.7\r\n' present
# Debian 13: no utmp at all; xrdp 0.10 hands logind its client.
run_container debian13 "${roots[1]}" 'WTSClientAddress: 127.0.0.7\r\n' absent
exit $fail
