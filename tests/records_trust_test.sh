#!/usr/bin/env bash
# What another local user can make rovandel say, and what a small stack or
# too few descriptors make it say, in real logins over loopback (OpenSSH
# with PAM), the whole output and the exit status compared.  The other
# user, M, is a user of the test's own (named only in the test's private
# /etc/passwd); its terminal program records pseudo-terminals through
# libutempter's helper with the host 6.6.6.6 and leaves the records behind
# when it closes them.  The logins are root's, the user M tries to fool.
# All of it runs in tests/harness/hermetic.sh's namespaces, with a devpts
# instance of the test's own, so that the next pseudo-terminal given out
# is the lowest free one of the test's.  Exit 77 (skipped) where it cannot
# run here: not as root, or a program missing; under CI that is a failure
# instead.
#   records_trust_test.sh EXE
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness/expect.sh"
[ "$(id -u)" -eq 0 ] || skip "real login servers that record logins need root"
utempter=/usr/lib/x86_64-linux-gnu/utempter/utempter
for program in /usr/sbin/sshd /usr/bin/tmux /usr/bin/script /usr/bin/python3 /usr/bin/setpriv \
  "$utempter"; do
  [ -x "$program" ] || skip "$program is not installed"
done

. "$here/harness/hermetic.sh"
hermetic_enter "$@"
. "$here/harness/loopback-ssh.sh"
step="sh $here/harness/login-step.sh"
ssh_start || exit 1
work=$(mktemp -d "$TMPDIR/trust-XXXXXX")
chmod 755 "$work"
export LANG=C.UTF-8 TERM=xterm

# M: a uid no process has, in the test's own /etc/passwd only.
m_uid=$((3000000 + $$ % 100000))
while pgrep -U "$m_uid" >/dev/null || getent passwd "$m_uid" >/dev/null; do
  m_uid=$((m_uid + 1))
done
echo "rovtrust-m:x:$m_uid:$m_uid:rovandel trust test:/nonexistent:/usr/sbin/nologin" >> /etc/passwd
as_m() { hermetic_daemon setpriv --reuid="$m_uid" --regid="$m_uid" --clear-groups "$@"; }

fail=0
case_dir=
m_pids=()
# A case dir any user may write, with reporter.sh: the script that records
# its terminal and its pid, waits for go, then reports.
new_case() {
  case_dir=$(mktemp -d "$work/case-XXXXXX")
  chmod 1777 "$case_dir"
  printf '%s\n' "tty > '$case_dir/tty'; echo \$\$ > '$case_dir/parent'" \
    "exec sh '$here/harness/login-step.sh' after '$case_dir/go' '$exe' '$case_dir'" \
    > "$case_dir/reporter.sh"
}
check() { # name, expected output (printf %b), expected status
  expect_run "$1" "$2" "$3" "$(cat "$case_dir/status" 2>/dev/null)" "$case_dir/out"
}
# M's terminal program: COUNT pseudo-terminals recorded with 6.6.6.6 and
# closed; their lines in $case_dir/m.lines.
m_ghosts() {
  as_m /usr/bin/python3 "$here/harness/utempter-ghosts.py" "$1" 6.6.6.6 "$case_dir/m.lines" \
    >>"$work/m.log" 2>&1 &
  m_pids+=($!)
  wait_until 100 test -s "$case_dir/m.lines" ||
    { echo "M's terminal program did not record:"; cat "$work/m.log"; }
}
m_end() {
  local pid
  for pid in "${m_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  m_pids=()
}
# The record of LINE in the records now: "PID HOST", newest last.
records_of() {
  utmpdump /run/utmp 2>/dev/null |
    awk -v line="$1" -F' *\\] *\\[' '$1 ~ /^\[7/ && $3 == line { print $2 + 0, $6 }'
}
tty_line() { sed 's|^/dev/||' "$case_dir/tty"; }
# The most records of LINE written in one second, in the records the
# login saw ($case_dir/records, as utmpdump shows them).
same_second() {
  awk -v line="$1" '/^\[7\]/ && $0 ~ ("\\[" line " *\\]") {
    match($0, /\[[0-9-]+T[0-9:]+/); n[substr($0, RSTART, RLENGTH)]++ }
    END { for (s in n) if (n[s] > most) most = n[s]; print most + 0 }' "$case_dir/records"
}

v2='WTSClientAddress: 127.0.0.2\r\n'

# A script(1) terminal in a tmux window of a login from 127.0.0.2 gets a
# line M recorded and left (script writes no record of its own): the
# login's client answers, by its audit session.
new_case
printf '%s\n' "while [ ! -e '$case_dir/window' ]; do sleep 0.1; done" \
  "exec script -qec 'sh $case_dir/reporter.sh' /dev/null" > "$case_dir/window.sh"
ssh_login "-tt -b 127.0.0.2" 127.0.0.1 "tmux -S $case_dir/tmux.sock new-session -d \
  'sh $case_dir/window.sh'; $step await $case_dir; tmux -S $case_dir/tmux.sock kill-server" \
  >/dev/null 2>&1 &
login=$!
wait_until 100 test -S "$case_dir/tmux.sock"
wait_until 100 sh -c "tmux -S '$case_dir/tmux.sock' list-panes >/dev/null 2>&1"
m_ghosts 3
touch "$case_dir/window"
wait_until 100 test -s "$case_dir/parent"
touch "$case_dir/go"
$step await "$case_dir"
wait "$login"
check "script's terminal in a tmux window, on a line M's terminal program left" "$v2" 0
expect "the script terminal's line is one M left" yes \
  "$(grep -qx "$(tty_line)" "$case_dir/m.lines" && echo yes || echo "no: $(tty_line)")"
m_end

# M's live process has a record on the login's line, as its terminal
# program leaves one on a line it has closed (libutempter's helper writes
# it, with microseconds): in the same second as the login's own, a
# microsecond later; and, the clock stepped back, a minute later.  (A
# record that OpenSSH writes for the line replaces the helper's, which has
# the same id; another login program's keeps it.)
as_m sleep 600 &
m_pids+=($!)
m_record_case() { # name, seconds after the login's record, microseconds
  new_case
  ssh_login "-tt -b 127.0.0.2" 127.0.0.1 "sh $case_dir/reporter.sh" >/dev/null 2>&1 &
  local login=$! own
  wait_until 100 test -s "$case_dir/parent"
  own=$(utmpdump /run/utmp 2>/dev/null | awk -v line="$(tty_line)" \
    '/^\[7\]/ && $0 ~ ("\\[" line " *\\]") && /127\.0\.0\.2/ {
      match($0, /[0-9-]+T[0-9:]+/); print substr($0, RSTART, RLENGTH) }' | tail -n 1)
  [ -n "$own" ] || echo "the login's record was not found"
  /usr/bin/python3 "$here/harness/record.py" add /run/utmp m1 "$(tty_line)" "${m_pids[0]}" \
    6.6.6.6 "$(($(date -u -d "$own" +%s) + $2))" "$3"
  touch "$case_dir/go"
  $step await "$case_dir"
  wait "$login"
  check "$1" "$v2" 0
  /usr/bin/python3 "$here/harness/record.py" end /run/utmp m1
}
m_record_case "M's live record on the login's line, in the same second, later" 0 999999
m_record_case "M's live record on the login's line, a minute later" 60 0
m_end

# M's process in a user namespace and a devpts of M's own: its
# controlling terminal has the number of the login's line, and M's record
# of the line names it.
new_case
ssh_login "-tt -b 127.0.0.2" 127.0.0.1 "sh $case_dir/reporter.sh" >/dev/null 2>&1 &
login=$!
wait_until 100 test -s "$case_dir/parent"
number=$(tty_line | sed 's|^pts/||')
as_m unshare -Urm sh -c "mount -t devpts -o newinstance,ptmxmode=0666 rovandel-m /dev/pts &&
  mount --bind /dev/pts/ptmx /dev/ptmx &&
  exec /usr/bin/python3 '$here/harness/numbered-terminal.py' $number '$case_dir/m.ready'" \
  >>"$work/m.log" 2>&1 &
m_pids+=($!)
wait_until 100 test -s "$case_dir/m.ready" || { echo "M's terminal did not start:"; cat "$work/m.log"; }
expect "M's process's controlling terminal, as its stat shows it" \
  "$(awk '{ print $7 }' "/proc/$(cat "$case_dir/parent")/stat")" \
  "$(awk '{ print $7 }' "/proc/$(cat "$case_dir/m.ready")/stat")"
/usr/bin/python3 "$here/harness/record.py" add /run/utmp m2 "$(tty_line)" \
  "$(cat "$case_dir/m.ready")" 6.6.6.6 "$(($(date +%s) + 60))"
touch "$case_dir/go"
$step await "$case_dir"
wait "$login"
check "M's record of the line, its process on a terminal of that number of M's own devpts" \
  "$v2" 0
/usr/bin/python3 "$here/harness/record.py" end /run/utmp m2
m_end

# A small stack: a plain login, and the audit session's login named by a
# display's record (a pass over the records within another).
v1='WTSClientAddress: 127.0.0.1\r\n'
new_case
ssh_login -tt 127.0.0.1 "ulimit -s 64; $step report '$exe' '$case_dir'" >/dev/null 2>&1
check "ulimit -s 64, a login" "$v1" 0
sleep 600 &
display_pid=$!
new_case
ssh_login -T 127.0.0.1 "ulimit -s 64; sh $case_dir/reporter.sh" >/dev/null 2>&1 &
login=$!
wait_until 100 test -s "$case_dir/parent"
/usr/bin/python3 "$here/harness/record.py" add /run/utmp d1 rovdisp "$(cat "$case_dir/parent")" :77 \
  "$(date +%s)"
/usr/bin/python3 "$here/harness/record.py" add /run/utmp d2 :77 "$display_pid" 192.0.2.77 "$(date +%s)"
touch "$case_dir/go"
$step await "$case_dir"
wait "$login"
check "ulimit -s 64, a login named by a display's record" 'WTSClientAddress: 192.0.2.77\r\n' 0
/usr/bin/python3 "$here/harness/record.py" end /run/utmp d1
/usr/bin/python3 "$here/harness/record.py" end /run/utmp d2
kill "$display_pid"

# Too few descriptors: the records take the last one.  (The shell itself
# needs more than four: the limit is the report's alone.)
new_case
ssh_login -tt 127.0.0.1 "(ulimit -n 4; exec '$exe') > '$case_dir/out'; \
  echo \$? > '$case_dir/status'" >/dev/null 2>&1
check "ulimit -n 4" '*** WTSQuerySessionInformation failed, error 4\r\n*** Cannot determine if running on Console; not running test.\r\n' 1

# The records open, but fewer descriptors are left than a search holds
# at once: the same failure, never a login not found.
new_case
ssh_login -tt 127.0.0.1 "(ulimit -n 9; exec '$exe') > '$case_dir/out'; \
  echo \$? > '$case_dir/status'" >/dev/null 2>&1
check "ulimit -n 9" '*** WTSQuerySessionInformation failed, error 4\r\n*** Cannot determine if running on Console; not running test.\r\n' 1

# Descriptors taken well past the lowest 16 that are looked at first: the
# room above them counts as much as room below, and none left does not.
# (The descriptors, 3 to TOP, are open on the report as it starts.)
for room in "200 70 'WTSClientAddress: 127.0.0.1\r\n' 0" \
  "80 75 '*** WTSQuerySessionInformation failed, error 4\r\n*** Cannot determine if running on Console; not running test.\r\n' 1"; do
  eval "set -- $room"
  new_case
  ssh_login -tt 127.0.0.1 "(ulimit -n $1; for fd in \$(seq 3 $2); do eval \"exec \$fd</dev/null\"; done; \
    exec '$exe') > '$case_dir/out'; echo \$? > '$case_dir/status'" >/dev/null 2>&1
  check "ulimit -n $1, descriptors 3 to $2 open" "$3" "$4"
done

ssh_stop
exit $fail
