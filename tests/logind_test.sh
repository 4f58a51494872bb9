#!/usr/bin/env bash
# rovandel where only systemd-logind knows the login.  No logind runs
# here, but its library reads the state logind leaves, and that state is
# made for the test: a session file under /run/systemd/sessions, and the
# process moved into the session's cgroup, session-N.scope, in a slice of
# the test's own on the unified cgroup hierarchy.  The whole output and
# the exit status are compared, for sessions without any login record
# (active ones and ones that have ended),
# and for an SSH login with a terminal, whose record still wins without
# logind's library ever being opened.  All of it runs in the namespaces
# of tests/harness/hermetic.sh (its /run is private); the test's cgroups are
# removed at the end.  Exit 77 (skipped) where it cannot run: not as
# root, no unified cgroup hierarchy, no libsystemd; under CI a failure.
#   logind_test.sh EXE
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness/expect.sh"
[ "$(id -u)" -eq 0 ] || skip "moving processes between cgroups needs root"
need_logind_cgroups

. "$here/harness/hermetic.sh"
hermetic_enter "$@"
. "$here/harness/loopback-ssh.sh"

slice=$cgroot/rovandel-test-${HERMETIC_TMP##*-}.slice
work=$(mktemp -d "$TMPDIR/logind-XXXXXX")
cleanup() {
  local scope
  ssh_stop
  for scope in "$slice"/*/; do
    [ -d "$scope" ] && rmdir "$scope"
  done
  [ -d "$slice" ] && rmdir "$slice"
}
trap cleanup EXIT
mkdir "$slice" || exit 1
mkdir -p /run/systemd/sessions

# session ID FIELDS...: a session as logind describes it.
session() {
  local id=$1
  shift
  mkdir -p "$slice/session-$id.scope"
  printf '%s\n' UID=0 USER=root ACTIVE=1 STATE=active CLASS=user "$@" \
    > "/run/systemd/sessions/$id"
}

fail=0

# in_cgroup NAME CGROUP EXPECTED STATUS [PREFIX...]: rovandel, moved into
# CGROUP first, and run through PREFIX (a command that runs the rest).
in_cgroup() {
  local out=$work/out status name=$1 cgroup=$2 expected=$3 wanted=$4
  shift 4
  sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' sh "$cgroup" "$@" "$exe" > "$out"
  status=$?
  expect_run "$name" "$expected" "$wanted" "$status" "$out"
}

session 71 TYPE=tty REMOTE=1 REMOTE_HOST=100.64.0.9 TTY=pts/5 SERVICE=sshd
session 72 TYPE=tty REMOTE=1 REMOTE_HOST=fd00::7 SERVICE=sshd
session 73 TYPE=x11 REMOTE=1 REMOTE_HOST=thin42.example SERVICE=xrdp-sesman
session 74 TYPE=tty REMOTE=1 TTY=pts/6 SERVICE=sshd
session 75 TYPE=tty REMOTE=0 TTY=tty2 SERVICE=login
session 76 TYPE=x11 REMOTE=1 'REMOTE_HOST=tmux(5).%0' SERVICE=sshd
# Desktops that logind calls local: without a seat (xrdp 0.9, a VNC
# server's) they are remote, and a text session without one is not.
session 77 TYPE=x11 REMOTE=0 DISPLAY=:10 SERVICE=xrdp-sesman
session 78 TYPE=wayland REMOTE=0 REMOTE_HOST=100.127.255.10 SERVICE=vnc
session 79 TYPE=x11 REMOTE=0 SEAT=seat0 DISPLAY=:0 SERVICE=gdm-password
session 80 TYPE=tty REMOTE=0 SERVICE=su
session 81 TYPE=mir REMOTE=0 SERVICE=vnc
# Hosts of the documentation ranges are placeholders (TigerVNC's session
# helper hands PAM 203.0.113.20), never a client; the ranges' neighbours
# are addresses.
session 82 TYPE=x11 REMOTE=1 REMOTE_HOST=203.0.113.20 DISPLAY=:1 SERVICE=tigervnc
session 83 TYPE=tty REMOTE=1 REMOTE_HOST=192.0.2.255 SERVICE=sshd
session 84 TYPE=tty REMOTE=1 REMOTE_HOST=198.51.100.1 SERVICE=sshd
session 85 TYPE=tty REMOTE=1 REMOTE_HOST=2001:db8:ffff::1 SERVICE=sshd
session 86 TYPE=tty REMOTE=1 REMOTE_HOST=203.0.114.1 SERVICE=sshd
session 87 TYPE=tty REMOTE=1 REMOTE_HOST=192.0.3.1 SERVICE=sshd
# Sessions that have ended (closing: the leader gone, processes such as
# tmux's or mosh-server's left in them): their host is a past client.
session 90 TYPE=tty REMOTE=1 STATE=closing REMOTE_HOST=100.64.0.20 TTY=pts/7 SERVICE=sshd
session 91 TYPE=tty REMOTE=0 STATE=closing TTY=tty3 SERVICE=login
session 92 TYPE=x11 REMOTE=0 STATE=closing REMOTE_HOST=100.64.0.21 SERVICE=vnc
session 93 TYPE=tty REMOTE=1 STATE=closing SERVICE=sshd
in_cgroup "remote session, IPv4 host" "$slice/session-71.scope" \
  'WTSClientAddress: 100.64.0.9\r\n' 0
in_cgroup "remote session, IPv6 host" "$slice/session-72.scope" 'WTSClientAddress: \r\n' 0
in_cgroup "remote session, host name" "$slice/session-73.scope" \
  'WTSClientAddress: thin42.exa\r\n' 0
in_cgroup "remote session, no host" "$slice/session-74.scope" \
  '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
in_cgroup "remote session, a host that is no host" "$slice/session-76.scope" \
  '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
console='\r\n*** This test cannot be run on the Console WinStation.\r\n*** Log in with a Terminal RDP Client and run the test again.\r\n'
in_cgroup "local session" "$slice/session-75.scope" "$console" 1
in_cgroup "x11 session without a seat" "$slice/session-77.scope" \
  '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
in_cgroup "wayland session without a seat, its host known" "$slice/session-78.scope" \
  'WTSClientAddress: 100.127.255.10\r\n' 0
in_cgroup "mir session without a seat" "$slice/session-81.scope" \
  '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
in_cgroup "x11 session on a seat" "$slice/session-79.scope" "$console" 1
for id in 82 83 84 85; do
  in_cgroup "a documentation address: $(sed -n 's/^REMOTE_HOST=//p' "/run/systemd/sessions/$id")" \
    "$slice/session-$id.scope" '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
done
in_cgroup "beside the documentation ranges: 203.0.114.1" "$slice/session-86.scope" \
  'WTSClientAddress: 203.0.114.1\r\n' 0
in_cgroup "beside the documentation ranges: 192.0.3.1" "$slice/session-87.scope" \
  'WTSClientAddress: 192.0.3.1\r\n' 0
in_cgroup "text session without a seat" "$slice/session-80.scope" "$console" 1
in_cgroup "closing remote session, its host a past client" "$slice/session-90.scope" \
  '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
in_cgroup "closing local session" "$slice/session-91.scope" "$console" 1
in_cgroup "closing x11 session without a seat, its host a past client" \
  "$slice/session-92.scope" '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
in_cgroup "closing remote session, no host" "$slice/session-93.scope" \
  '*** WTSQuerySessionInformation failed, error 1168\r\n' 0
not_found='*** WTSQuerySessionInformation failed, error 7022\r\n*** Cannot determine if running on Console; not running test.\r\n'
in_cgroup "no session" "$slice" "$not_found" 1

# GDM's remote sessions: the unspecified address, GDM's placeholder, names
# no client (no gnome-remote-desktop daemon runs here).
unknown='*** WTSQuerySessionInformation failed, error 1168\r\n'
session 95 TYPE=wayland REMOTE=1 REMOTE_HOST=0.0.0.0 SERVICE=gdm-password
session 96 TYPE=tty REMOTE=1 REMOTE_HOST=:: TTY=pts/7 SERVICE=sshd
in_cgroup "remote session, host 0.0.0.0" "$slice/session-95.scope" "$unknown" 0
in_cgroup "remote session, host ::" "$slice/session-96.scope" "$unknown" 0
# A process of root's service manager (user@0.service), in no session, is
# in root's display session when that is graphical and root's only
# graphical session.
mkdir -p "$slice/user@0.service" /run/systemd/users
display() { # DISPLAY [SESSIONS]
  printf 'NAME=root\nSTATE=active\nDISPLAY=%s\nSESSIONS=%s\n' "$1" "${2:-$1}" \
    > /run/systemd/users/0
}
display 95 "71 95"
in_cgroup "service manager, a remote desktop 0.0.0.0" "$slice/user@0.service" "$unknown" 0
display 78
in_cgroup "service manager, a remote desktop's host" "$slice/user@0.service" \
  'WTSClientAddress: 100.127.255.10\r\n' 0
display 79
in_cgroup "service manager, a local desktop" "$slice/user@0.service" "$console" 1
display 71
in_cgroup "service manager, a text session for display" "$slice/user@0.service" "$not_found" 1
display 78 "78 95"
in_cgroup "service manager, two remote desktops" "$slice/user@0.service" "$not_found" 1
session 97 TYPE=x11 REMOTE=1 REMOTE_HOST=100.64.0.11 STATE=closing SERVICE=xrdp-sesman
display 78 "78 97"
in_cgroup "service manager, a remote desktop beside a closing one" "$slice/user@0.service" \
  'WTSClientAddress: 100.127.255.10\r\n' 0
rm /run/systemd/users/0
in_cgroup "service manager, no display" "$slice/user@0.service" "$not_found" 1
# An audit session whose live logins name two clients names no login,
# and the nearest ancestor's record (the test's own, of another audit
# session) is not asked: logind answers where it knows the process's
# session, and without it the failure lines.  The process starts a new
# audit session (as root, by writing its login uid) and two processes of
# it hold the two records.
ambiguous_session() { # NAME CGROUP EXPECTED STATUS
  local out=$work/out status
  rm -rf /run/utmp
  install -m 644 /dev/null /run/utmp &&
    /usr/bin/python3 "$here/harness/record.py" add /run/utmp rvp0 rovp0 $$ 100.64.0.30 \
      "$(date +%s)" || { echo "FAIL $1: the records cannot be written"; fail=1; return; }
  sh -c 'echo 0 > /proc/self/loginuid || exit 99
    sleep 600 & one=$!
    sleep 600 & two=$!
    now=$(date +%s)
    /usr/bin/python3 "$1" add /run/utmp rva1 rova1 $one 100.64.0.31 "$now" &&
      /usr/bin/python3 "$1" add /run/utmp rva2 rova2 $two 100.64.0.32 "$now" &&
      echo $$ > "$2/cgroup.procs" && "$3" > "$4"
    status=$?
    kill $one $two
    wait
    exit $status' sh "$here/harness/record.py" "$2" "$exe" "$out"
  status=$?
  if [ $status -eq 99 ]; then
    echo "skip $1: the login uid cannot be set here"
    return 0
  fi
  expect_run "$1" "$3" "$4" "$status" "$out"
}
ambiguous_session "an ambiguous audit session in a logind session: logind answers" \
  "$slice/session-71.scope" 'WTSClientAddress: 100.64.0.9\r\n' 0
ambiguous_session "an ambiguous audit session, no logind session: the failure lines" \
  "$slice" "$not_found" 1
rm -f /run/utmp

# Records that cannot be read (a FIFO, a directory, a file of mode 600
# read by nobody): logind answers where it knows the session; without
# it, error 5.
denied='*** WTSQuerySessionInformation failed, error 5\r\n*** Cannot determine if running on Console; not running test.\r\n'
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
for kind in "a FIFO" "a directory" "of mode 600"; do
  rm -rf /run/utmp
  prefix=()
  case $kind in
  "a FIFO") mkfifo -m 644 /run/utmp ;;
  "a directory") mkdir /run/utmp ;;
  *) install -m 600 /dev/null /run/utmp && prefix=("${as_nobody[@]}") ;;
  esac
  in_cgroup "the records $kind: logind answers" "$slice/session-71.scope" \
    'WTSClientAddress: 100.64.0.9\r\n' 0 "${prefix[@]}"
  in_cgroup "the records $kind, no session" "$slice" "$denied" 1 "${prefix[@]}"
done
rm -rf /run/utmp
hermetic_record_file /run/utmp

# An SSH login in session 71's cgroup: with a terminal its record answers
# and logind's library stays closed; without one, logind answers.
ssh_start || exit 1
login_in_session() { # name, ssh option, expected output, whether libsystemd is opened
  local out=$work/login.out debug=$work/login.debug status opened=no
  rm -f "$out" "$debug"
  ssh_login "$2" 127.0.0.1 "echo \$\$ > '$slice/session-71.scope/cgroup.procs' &&
    LD_DEBUG=files '$exe' > '$out' 2> '$debug'" >/dev/null 2>&1
  status=$?
  grep -q 'file=libsystemd\.so\.0' "$debug" && opened=yes
  expect_run "$1" "$3" 0 "$status" "$out"
  if [ "$opened" != "$4" ]; then
    echo "FAIL $1: libsystemd opened: $opened (expected $4)"
    fail=1
  fi
}
login_in_session "SSH login with a terminal: the record wins" -tt \
  'WTSClientAddress: 127.0.0.1\r\n' no
login_in_session "SSH login without a terminal: logind answers" -T \
  'WTSClientAddress: 100.64.0.9\r\n' yes
exit $fail
