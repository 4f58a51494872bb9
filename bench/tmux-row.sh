#!/usr/bin/env bash
# One row of the tmux lookup's bench: a tmux server of its own with
# CLIENTS clients attached to its session (bench/clients.py, each on a
# pseudo-terminal whose record names a client of its own), RECORDS login
# records in all (the rest stale), BUSY other processes; then, in a pane of
# that session, the median wall time of rovandel, of one `tmux
# list-clients` and of `who`.  The terminals come from a devpts instance of
# its own, in a mount namespace of its own, so that the machine's are not
# used up; the records are the bench's private /run/utmp.  Prints
# "ROVANDEL_MS TMUX_MS WHO_MS ANSWER".
#   tmux-row.sh EXE CLIENTS RECORDS BUSY WORK
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$1 clients=$2 records=$3 busy=$4 work=$5
if [ -z "${TMUX_ROW_INSIDE:-}" ]; then
  TMUX_ROW_INSIDE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
mount --bind /dev/pts/ptmx /dev/ptmx
sock=$work/tmux-row.sock
rm -f "$work"/row.*
/usr/bin/python3 "$root/bench/records.py" /run/utmp "$((records - clients))"
ulimit -n "$(ulimit -Hn)"
tmux -S "$sock" -f /dev/null new-session -d -s bench -x 80 -y 24 'exec sleep 600' \; set -g status off
/usr/bin/python3 "$root/bench/processes.py" "$busy" "$work/row.busy" &
busy_pid=$!
/usr/bin/python3 "$root/bench/clients.py" "$sock" bench "$clients" /run/utmp "$work/row.ready" &
clients_pid=$!
finish() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  kill "$clients_pid" "$busy_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  : > /run/utmp
}
trap finish EXIT
attached() { [ "$(tmux -S "$sock" list-clients 2>/dev/null | wc -l)" = "$clients" ]; }
for _ in $(seq 1200); do
  [ -e "$work/row.ready" ] && [ -e "$work/row.busy" ] && attached && break
  sleep 0.1
done
timer="bash $root/bench/time-runs.sh 11"
tmux -S "$sock" new-window -d -t bench "$timer '$exe' > '$work/row.rov'; \
  $timer tmux -S '$sock' list-clients > '$work/row.tmux'; $timer who > '$work/row.who'; \
  '$exe' > '$work/row.out'; touch '$work/row.done'; exec sleep 600"
for _ in $(seq 1200); do
  [ -e "$work/row.done" ] && break
  sleep 0.1
done
read -r rov _ < "$work/row.rov"
read -r list _ < "$work/row.tmux"
read -r who _ < "$work/row.who"
echo "$rov $list $who $(tr -d '\r\n' < "$work/row.out")"
