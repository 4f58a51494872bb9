#!/usr/bin/env bash
# rovandel in real logins to real servers on loopback, its output
# redirected to a file inside the login as a logon script would, the
# whole output and the exit status compared: OpenSSH (with PAM, so each
# login has its audit session), Dropbear, telnetd behind a listener, and
# inside SSH logins a tmux pane (also one attached from another login),
# screen attached and detached, mosh, su -, setsid and an xterm over
# forwarded X.  All of it runs in tests/harness/hermetic.sh's namespaces.
# Exit 77 (skipped) where it cannot run here: not as root, or a server
# missing; under CI that is a failure instead.
#   logins_test.sh EXE
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness/expect.sh"
[ "$(id -u)" -eq 0 ] || skip "real login servers that record logins need root"
for program in /usr/sbin/sshd /usr/sbin/dropbear /usr/sbin/telnetd /usr/bin/telnet \
  /usr/bin/tmux /usr/bin/screen /usr/bin/mosh-server /usr/bin/mosh-client /usr/bin/python3 \
  /usr/bin/strace /usr/bin/Xvfb /usr/bin/xauth /usr/bin/xterm; do
  [ -x "$program" ] || skip "$program is not installed"
done

. "$here/harness/hermetic.sh"
hermetic_enter "$@"
. "$here/harness/loopback-ssh.sh"
step="sh $here/harness/login-step.sh"
# An ordinary user besides root, whose OpenSSH logins have the record
# written by sshd's privileged process, the login shell's grandparent.
hermetic_user rovuser 4242 || { echo "the test's user could not be made"; exit 1; }
SSH_USERS=rovuser SSH_X11=yes ssh_start || exit 1
work=$(mktemp -d "$TMPDIR/logins-XXXXXX")
chmod 755 "$work"
export LANG=C.UTF-8 TERM=xterm
# Terminals for the clients that need one (mosh, telnet), in a tmux
# server of the test's own.
clients() { tmux -S "$work/clients.sock" "$@"; }
who_has() { who | grep -qE "$1"; }
who_lacks() { ! who_has "$1"; }

dropbear_start() {
  local try
  mkdir -m 700 -p "$HOME/.ssh"
  cp "$SSH_DIR/user_key.pub" "$HOME/.ssh/authorized_keys"
  dropbearkey -t ed25519 -f "$work/dropbear_key" >/dev/null 2>&1 || return 1
  for try in 1 2 3 4 5 6 7 8; do
    DROPBEAR_PORT=$(random_port)
    hermetic_daemon /usr/sbin/dropbear -r "$work/dropbear_key" -P "$work/dropbear.pid" -s \
      -p "127.0.0.1:$DROPBEAR_PORT" -p "[::1]:$DROPBEAR_PORT" 2>>"$work/dropbear.log" &&
      server_listening "$DROPBEAR_PORT" dropbear "$work/dropbear.pid" && return 0
  done
  return 1
}

telnet_start() {
  TELNET_PORT=$(random_port)
  # login -f: the listener's connections are logged in without a
  # password, as root, so that no user or password is made for the test.
  hermetic_daemon /usr/bin/python3 "$here/harness/listen.py" 127.0.0.1 "$TELNET_PORT" \
    "$work/telnet.pid" /usr/sbin/telnetd -h -E "/bin/login -p -h %h -f root" \
    2>>"$work/telnet.log" &
  wait_until 50 test -s "$work/telnet.pid"
}

dropbear_start || { echo "dropbear did not start:"; cat "$work/dropbear.log"; exit 1; }
telnet_start || { echo "the telnet listener did not start:"; cat "$work/telnet.log"; exit 1; }

fail=0
case_dir=
new_case() { case_dir=$(mktemp -d "$work/case-XXXXXX"); }
check() { # name, expected output (printf %b), expected status
  expect_run "$1" "$2" "$3" "$(cat "$case_dir/status" 2>/dev/null)" "$case_dir/out"
}

v4='WTSClientAddress: 127.0.0.1\r\n'
v6='WTSClientAddress: \r\n'
not_found='*** WTSQuerySessionInformation failed, error 7022\r\n*** Cannot determine if running on Console; not running test.\r\n'
unknown='*** WTSQuerySessionInformation failed, error 1168\r\n'

# First, while the records are empty: a ghost.  A telnet login from
# 127.0.0.3, killed with its server so that no one closes its record; then
# an SSH login from 127.0.0.2 on the same pseudo-terminal, whose record
# comes after the ghost's.  The ghost stays for the cases that follow.  (The lowest
# free one is given out, which another test may hold for a moment: the
# login is tried again until it has the line.)
new_case
# (The client's pane stays, so that its own terminal is not the one freed.)
clients new-session -d -x 80 -y 24 "telnet -b 127.0.0.3 127.0.0.1 $TELNET_PORT; exec sleep 600"
wait_until 100 who_has '\(127\.0\.0\.3\)$'
ghost=$(who -u | awk '/\(127\.0\.0\.3\)$/ { print $2, $(NF - 1); exit }')
ghost_line=${ghost% *}
ghost_pid=${ghost#* }
# The record is the shell's; telnetd and login(1) would close it when the
# shell ends, so they go first, all at once.
ghost_session=$(ps -o sid= -p "$ghost_pid" | tr -d ' ')
pkill -9 -x telnetd
pkill -9 -s "$ghost_session"
wait_until 50 sh -c "! kill -0 $ghost_pid 2>/dev/null"
for try in 1 2 3 4 5; do
  new_case
  ssh_login "-tt -b 127.0.0.2" 127.0.0.1 "tty > '$case_dir/tty'; \
    utmpdump /var/run/utmp > '$case_dir/records' 2>/dev/null; $step report '$exe' '$case_dir'" \
    >/dev/null 2>&1
  [ "$(cat "$case_dir/tty")" = "/dev/$ghost_line" ] && break
done
check "OpenSSH from 127.0.0.2 on the line of a ghost from 127.0.0.3" \
  'WTSClientAddress: 127.0.0.2\r\n' 0
expect "the login's line" "/dev/$ghost_line" "$(cat "$case_dir/tty")"
# The records as the login had them.  (who leaves out records whose
# process is gone.  sshd's logout later closes the first record of its
# line: the ghost's.)
expect "the ghost's record, in the login" 1 \
  "$(grep -c "^\[7\] \[0*$ghost_pid\] .*\[$ghost_line *\]" "$case_dir/records")"

# A login runs the report: ssh_case NAME EXPECTED STATUS OPTS ADDR
ssh_case() {
  new_case
  ssh_login "$4" "$5" "$step report '$exe' '$case_dir'" >/dev/null 2>&1
  check "$1" "$2" "$3"
}
ssh_case "OpenSSH over 127.0.0.1" "$v4" 0 -tt 127.0.0.1
ssh_case "OpenSSH from 127.0.0.2" 'WTSClientAddress: 127.0.0.2\r\n' 0 "-tt -b 127.0.0.2" 127.0.0.1
ssh_case "OpenSSH over ::1" "$v6" 0 -tt ::1
ssh_case "OpenSSH without a terminal" "$not_found" 1 -T 127.0.0.1
# (The user writes the case's files.)
user_case() { # NAME EXPECTED STATUS OPTS ADDR [RUNNER]
  new_case
  chmod 777 "$case_dir"
  SSH_USER=rovuser ssh_login "$4" "$5" "${6:-} $step report '$exe' '$case_dir' </dev/null" \
    >/dev/null 2>&1
  check "$1" "$2" "$3"
}
user_case "OpenSSH from 127.0.0.9, an ordinary user" 'WTSClientAddress: 127.0.0.9\r\n' 0 \
  "-tt -b 127.0.0.9" 127.0.0.1
user_case "OpenSSH from 127.0.0.9, an ordinary user, the report in a session of its own" \
  'WTSClientAddress: 127.0.0.9\r\n' 0 "-tt -b 127.0.0.9" 127.0.0.1 "setsid -w"
user_case "OpenSSH without a terminal, an ordinary user" "$not_found" 1 "-T -b 127.0.0.9" 127.0.0.1
# One run asks the session API twice (the console check, then the
# address), and the records are opened and read once for both.  (The
# sanitizers' leak check cannot run under strace.)
new_case
ssh_login -tt 127.0.0.1 "ASAN_OPTIONS=detect_leaks=0 strace -f -y -e trace=open,openat,pread64 -o '$case_dir/trace' \
  $step report '$exe' '$case_dir'" >/dev/null 2>&1
check "OpenSSH, under strace" "$v4" 0
expect "the records' opens in one run" 1 "$(grep -c 'open.*/var/run/utmp' "$case_dir/trace")"
expect "the bytes of records read in one run" "$(stat -c %s /var/run/utmp)" \
  "$(awk '/pread64\([0-9]+<[^>]*utmp>/ { sum += $NF } END { print sum + 0 }' "$case_dir/trace")"
LOGIN_PORT=$DROPBEAR_PORT ssh_case "Dropbear over 127.0.0.1" "$v4" 0 -tt 127.0.0.1
LOGIN_PORT=$DROPBEAR_PORT ssh_case "Dropbear from 127.100.100.100" \
  'WTSClientAddress: 127.100.100.100\r\n' 0 "-tt -b 127.100.100.100" 127.0.0.1
LOGIN_PORT=$DROPBEAR_PORT ssh_case "Dropbear over ::1" "$v6" 0 -tt ::1

# Inside an SSH login over 127.0.0.1: in_login NAME CMD, where CMD may use
# $run (the report's step) and $dir.
in_login() {
  new_case
  local run="$step report '$exe' '$case_dir'" dir=$case_dir
  ssh_login -tt 127.0.0.1 "$(eval "echo \"$2\"")" >/dev/null 2>&1
  check "$1" "$v4" 0
}
in_login "a tmux pane started detached" \
  'tmux -S $dir/tmux.sock new-session -d \"$run\"; $step await $dir; tmux -S $dir/tmux.sock kill-server'
# A pane that reports only after its login has ended, nobody attached:
# a remote login whose client is not known now.
new_case
ssh_login -tt 127.0.0.1 "tmux -S '$case_dir/tmux.sock' new-session -d \
  \"$step after '$case_dir/go' '$exe' '$case_dir'\"" >/dev/null 2>&1
wait_until 100 who_lacks '\(127\.0\.0\.1\)'
touch "$case_dir/go"
$step await "$case_dir"
tmux -S "$case_dir/tmux.sock" kill-server 2>/dev/null
check "a tmux pane whose login has ended" "$unknown" 0

# tmux started in login A (from 127.0.0.2), attached from login B (from
# 127.0.0.3): the pane reports with A alive, after A has logged out, and
# after B has detached.
tmux_dir=$(mktemp -d "$work/tmux-XXXXXX")
for when in alive ended nobody; do
  mkdir "$tmux_dir/$when"
  pane+="$step after '$tmux_dir/go.$when' '$exe' '$tmux_dir/$when'; "
done
ssh_login "-tt -b 127.0.0.2" 127.0.0.1 "tmux -S '$tmux_dir/tmux.sock' new-session -d -s rovpane \
  \"$pane exec sleep 60\"; $step after '$tmux_dir/a.end' /bin/true '$tmux_dir'" >/dev/null 2>&1 &
login_a=$!
wait_until 100 test -S "$tmux_dir/tmux.sock"
ssh_login "-tt -b 127.0.0.3" 127.0.0.1 "exec tmux -S '$tmux_dir/tmux.sock' attach" >/dev/null 2>&1 &
login_b=$!
attached() { [ "$(tmux -S "$tmux_dir/tmux.sock" list-clients 2>/dev/null | wc -l)" = "$1" ]; }
wait_until 100 attached 1
tmux_report() { # name, when, expected output, status
  touch "$tmux_dir/go.$2"
  $step await "$tmux_dir/$2"
  expect_run "$1" "$3" "$4" "$(cat "$tmux_dir/$2/status" 2>/dev/null)" "$tmux_dir/$2/out"
}
tmux_report "tmux attached from a second login, the first alive" alive \
  'WTSClientAddress: 127.0.0.3\r\n' 0
touch "$tmux_dir/a.end"
wait "$login_a"
wait_until 100 who_lacks '\(127\.0\.0\.2\)'
tmux_report "tmux attached from a second login, the first logged out" ended \
  'WTSClientAddress: 127.0.0.3\r\n' 0
tmux -S "$tmux_dir/tmux.sock" detach-client -s rovpane
wait "$login_b"
wait_until 100 attached 0
tmux_report "tmux, the second login detached, the first logged out" nobody "$unknown" 0
tmux -S "$tmux_dir/tmux.sock" kill-server 2>/dev/null

# A second OpenSSH server, started by hand in a tmux pane of a login from
# 127.0.0.2, the pane attached from 127.0.0.3: a login through that server
# (from 127.0.0.4) is a login of its own, never a window of the tmux its
# server runs in.
pane_dir=$(mktemp -d "$work/pane-sshd-XXXXXX")
pane_tmux() { tmux -S "$pane_dir/tmux.sock" "$@"; }
for try in 1 2 3 4 5 6 7 8; do
  pane_port=$(random_port)
  sed -e "s/^Port .*/Port $pane_port/" -e "s|^PidFile .*|PidFile $pane_dir/sshd.pid|" \
    "$SSH_DIR/sshd_config" > "$pane_dir/sshd_config"
  ssh_login "-tt -b 127.0.0.2" 127.0.0.1 "tmux -S '$pane_dir/tmux.sock' new-session -d \
    '$SSHD -D -f $pane_dir/sshd_config -E $pane_dir/sshd.log'" >/dev/null 2>&1
  server_listening "$pane_port" sshd "$pane_dir/sshd.pid" && break
  pane_tmux kill-server 2>/dev/null
done
ssh_login "-tt -b 127.0.0.3" 127.0.0.1 "exec tmux -S '$pane_dir/tmux.sock' attach" >/dev/null 2>&1 &
pane_b=$!
pane_attached() { [ "$(pane_tmux list-clients 2>/dev/null | wc -l)" = 1 ]; }
wait_until 100 pane_attached
LOGIN_PORT=$pane_port ssh_case "a login through an sshd in a tmux pane, without a terminal" \
  "$not_found" 1 "-T -b 127.0.0.4" 127.0.0.1
new_case
LOGIN_PORT=$pane_port ssh_login "-tt -b 127.0.0.4" 127.0.0.1 \
  "setsid -w $step report '$exe' '$case_dir' </dev/null" >/dev/null 2>&1
check "a login through an sshd in a tmux pane, the report in a session of its own" \
  'WTSClientAddress: 127.0.0.4\r\n' 0
LOGIN_PORT=$pane_port ssh_case "a login through an sshd in a tmux pane, with a terminal" \
  'WTSClientAddress: 127.0.0.4\r\n' 0 "-tt -b 127.0.0.4" 127.0.0.1
# (sshd takes a hang-up for a restart: it is ended first.)
kill "$(cat "$pane_dir/sshd.pid")" 2>/dev/null
pane_tmux kill-server 2>/dev/null
wait "$pane_b"
in_login "screen attached" 'screen -S rovattached $run'
in_login "screen started detached" 'screen -dmS rovdetached $run; $step await $dir'
in_login "su -" "su - -c \\\"\$run\\\""
in_login "setsid" 'setsid -w $run'

# ssh -Y, then xterm -ls: its record names the display that SSH forwards
# on this machine (localhost:10.0), the login's only by its audit session.
# The client's X server is an Xvfb of the test's own.
new_case
display=$((RANDOM % 500 + 100))
Xvfb ":$display" -ac -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
wait_until 100 test -S "/tmp/.X11-unix/X$display"
DISPLAY=:$display ssh_login "-Y -tt -b 127.0.0.2" 127.0.0.1 "xterm -ls -e sh -c \
  \"who > '$case_dir/who'; exec $step report '$exe' '$case_dir'\"" >/dev/null 2>&1
check "xterm -ls over ssh -Y from 127.0.0.2" 'WTSClientAddress: 127.0.0.2\r\n' 0
expect "the xterm's record" "localhost:10.0" \
  "$(grep -o 'localhost:[0-9.]*' "$case_dir/who" | head -n 1)"
kill "$xvfb" 2>/dev/null

# mosh: the server started in an SSH login, which then ends; the client
# in a terminal of this machine's.  The report runs once the client is
# connected, which the server's record shows.
new_case
mosh_port=$(random_port)
connect=$(ssh_login -tt 127.0.0.1 "LANG=C.UTF-8 mosh-server new -i 127.0.0.1 -p $mosh_port -- \
  $step after '$case_dir/go' '$exe' '$case_dir'" 2>&1 | tr -d '\r' | sed -n 's/^MOSH CONNECT //p')
if [ -n "$connect" ]; then
  clients new-session -d -x 80 -y 24 "MOSH_KEY=${connect#* } mosh-client 127.0.0.1 ${connect%% *}"
  wait_until 100 who_has 'via mosh'
  touch "$case_dir/go"
  $step await "$case_dir"
fi
check "mosh" "$v4" 0

# telnet: a terminal login through telnetd and login(1).
new_case
clients new-session -d -x 80 -y 24 "telnet 127.0.0.1 $TELNET_PORT"
# login(1) names the client as telnetd found it: by name, or by address.
wait_until 100 who_has '\((localhost|127\.0\.0\.1)\)$'
sleep 0.5
clients send-keys "exec $step report '$exe' '$case_dir'" Enter
$step await "$case_dir"
check "telnet" "$v4" 0

# Ghosts whose pids now name other processes (an hour-old record from
# 192.0.2.66, added to the test's own records for one case and ended
# after it); none may answer.  Each case's command records the pid of
# the process that then runs the report (the report's parent) in
# $dir/parent, and waits for $dir/go, so that the ghost can name it.
ghost='WTSClientAddress: 192.0.2.66\r\n'
ghost_add() { # ID LINE PID
  /usr/bin/python3 "$here/harness/record.py" add /run/utmp "$1" "$2" "$3" 192.0.2.66 \
    "$(($(date +%s) - 3600))"
}
ghost_end() { /usr/bin/python3 "$here/harness/record.py" end /run/utmp "$1"; }
# A case dir any user may write, with reporter.sh: the script that
# records its pid, then waits and reports.
new_shared_case() {
  new_case
  chmod 1777 "$case_dir"
  printf '%s\n' "tty > '$case_dir/tty'; echo \$\$ > '$case_dir/parent'" \
    "exec sh '$here/harness/login-step.sh' after '$case_dir/go' '$exe' '$case_dir'" \
    > "$case_dir/reporter.sh"
}
# ghost_case NAME EXPECTED STATUS ID LINE PID-FILE...: once the commands
# started in the background have written their files, a ghost on LINE
# (or, when it is "tty", on the line in $dir/tty) naming the pid in
# PID-FILE; the report then runs, and the ghost is ended.
ghost_case() {
  local line=$5 pid job=$!
  wait_until 100 test -s "$case_dir/parent" || echo "the case's commands did not start"
  [ "$line" = tty ] && line=$(sed 's|^/dev/||' "$case_dir/tty")
  pid=$(cat "$6")
  ghost_add "$4" "$line" "$pid"
  touch "$case_dir/go"
  $step await "$case_dir"
  wait "$job"
  ghost_end "$4"
  check "$1" "$2" "$3"
}
chmod 755 "$work"

# A terminal made by script(1) inside a login has no record; the ghost on
# its line names root's unrelated sleep, or another login's shell.  The
# login's own record answers, by its audit session.
hermetic_daemon sleep 600 &
sleeper=$!
ssh_login "-tt -b 127.0.0.4" 127.0.0.1 "echo \$\$ > '$work/other.pid'; exec sleep 600" \
  >/dev/null 2>&1 &
wait_until 100 test -s "$work/other.pid"
for holder in "$work/sleeper.pid|root's sleep" "$work/other.pid|another login's shell"; do
  echo "$sleeper" > "$work/sleeper.pid"
  new_shared_case
  ssh_login -tt 127.0.0.1 "script -qec 'sh $case_dir/reporter.sh' /dev/null" >/dev/null 2>&1 &
  ghost_case "script's terminal, its line's ghost now ${holder#*|}" "$v4" 0 g1 tty \
    "${holder%|*}"
done
kill "$sleeper" "$(cat "$work/other.pid")" 2>/dev/null

# A process outside any login, run as nobody by a root daemon; the ghost
# names its parent, which the ancestors' step would take.
new_shared_case
hermetic_daemon setsid setpriv --reuid=65534 --regid=65534 --clear-groups \
  sh "$case_dir/reporter.sh" >/dev/null 2>&1 </dev/null &
ghost_case "outside any login, the ghost now the report's parent" "$not_found" 1 g2 ghost2 \
  "$case_dir/parent"

# ssh -T: the ghost names the report's parent, of the login's audit
# session.
new_shared_case
ssh_login -T 127.0.0.1 "sh $case_dir/reporter.sh" >/dev/null 2>&1 &
ghost_case "ssh -T, the ghost now the report's parent" "$not_found" 1 g3 ghost3 \
  "$case_dir/parent"

# A tmux pane: the ghost names the pane's shell, an ancestor of the
# report; the login's own record answers.
new_shared_case
ssh_login -tt 127.0.0.1 "tmux -S $case_dir/tmux.sock new-session -d 'sh $case_dir/reporter.sh'; \
  $step await $case_dir; tmux -S $case_dir/tmux.sock kill-server" >/dev/null 2>&1 &
ghost_case "a tmux pane, the ghost now the pane's shell" "$v4" 0 g4 ghost4 "$case_dir/parent"

# Inside a pid namespace of a login's own, with its /proc: the records'
# pids were written outside.  The ghost on the login's own line names
# the namespace's first process (pid 1 there), the report's parent; the
# login's record names no process there, so nothing names the client.
new_shared_case
ssh_login -tt 127.0.0.1 "unshare -r --pid --fork --mount-proc sh $case_dir/reporter.sh" \
  >/dev/null 2>&1 &
ghost_case "in unshare --pid --mount-proc, the login's line's ghost now pid 1 there" \
  "$not_found" 1 g5 tty "$case_dir/parent"
expect "the ghost's pid, inside" 1 "$(cat "$case_dir/parent")"

# /proc mounted hidepid=2, in the test's own pid namespace, and the login's
# commands run as nobody: the login's record names its shell, root's,
# which nobody cannot see.  The session's processes nobody can see hold
# the login's terminal, and its record answers.
if mount -n -t proc -o hidepid=2 rovandel-proc /proc; then
  as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent"
  new_shared_case
  ssh_login -tt 127.0.0.1 "$as_nobody sh -c \"tmux -S $case_dir/tmux.sock new-session -d \
    '$step report $exe $case_dir'; $step await $case_dir; tmux -S $case_dir/tmux.sock \
    kill-server\"; true" >/dev/null 2>&1
  check "hidepid=2, a tmux pane run as nobody" "$v4" 0
  new_shared_case
  ssh_login -tt 127.0.0.1 "$as_nobody sh -c \"setsid -f $step report $exe $case_dir; \
    $step await $case_dir\"; true" >/dev/null 2>&1
  check "hidepid=2, setsid -f run as nobody" "$v4" 0
  umount -n /proc
else
  echo "FAIL /proc could not be mounted with hidepid=2"
  fail=1
fi

clients kill-server 2>/dev/null
ssh_stop
exit $fail
