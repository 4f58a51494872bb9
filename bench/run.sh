#!/usr/bin/env bash
# Counts the instructions of whole runs with callgrind, inside a real
# loopback SSH login with a terminal: rovandel beside /bin/true (the floor
# of a dynamically linked process) and `who am i` (which reads the same
# login records).  Then the scale table: wall time and peak memory with
# 10 to 100,000 login records, the login's own last, on each of three
# paths beside the peer a user would pick (`who am i` where the terminal's
# record answers, `who` where the audit session's does or none does), and
# how one run's system-call time is spread.  Then the lookup from a tmux
# pane: 2 clients among 1,000 processes, 20 clients at 100,000 records,
# 2,000 clients, each beside one `tmux list-clients` and `who` there.
# Then each Windows executable's stripped size and imports.
# Needs root (for the loopback sshd) and a built tree: bash test.sh.
# Ends with one line a goal, saying plainly whether it is met or missed;
# a missed goal does not fail the run.
#   bench/run.sh [POSIX_BUILD_DIR [WINDOWS_BUILD_DIR [WINDOWS32_BUILD_DIR]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
posix=$(realpath "${1:-$root/build/posix}")
windows=$(realpath "${2:-$root/build/windows}")
windows32=$(realpath "${3:-$root/build/windows32}")
exe=$posix/bin/rovandel

command -v valgrind >/dev/null || { echo "bench: valgrind is needed" >&2; exit 1; }
. "$root/tests/harness/hermetic.sh"
hermetic_enter "$@"
. "$root/tests/harness/loopback-ssh.sh"
ssh_start
trap ssh_stop EXIT

# Runs a command under callgrind in the login; prints its instruction count.
count() {
  local out="$SSH_DIR/callgrind.$1"
  ssh_login -tt 127.0.0.1 "valgrind --tool=callgrind --callgrind-out-file='$out' $2 > '$SSH_DIR/stdout.$1' 2>'$SSH_DIR/stderr.$1'" >/dev/null || true
  awk '/^totals:|^summary:/ {print $2; exit}' "$out"
}

rov=$(count rovandel "'$exe'")
floor=$(count true /bin/true)
peer=$(count who "who am i")
# failed NAME COMMAND: the system calls of a run in the login that failed.
failed() {
  ssh_login -tt 127.0.0.1 "strace -f -o '$SSH_DIR/strace.$1' $2 >/dev/null 2>&1" >/dev/null || true
  grep -c ' = -1 E' "$SSH_DIR/strace.$1" || true
}
# The program as the tests run it, copied with its two libraries into a
# folder of its own, and as installed under a prefix (cmake --install).
mkdir -p "$SSH_DIR/copy"
cp "$exe" "$posix/bin/libwtsapi32.so" "$posix/bin/libkernel32.so" "$SSH_DIR/copy/"
cmake --install "$posix" --prefix "$SSH_DIR/installed" >/dev/null
rov_failed=$(failed rovandel "'$exe'")
copy_failed=$(failed copy "'$SSH_DIR/copy/rovandel'")
installed_failed=$(failed installed "'$SSH_DIR/installed/bin/rovandel'")
floor_failed=$(failed true /bin/true)
peer_failed=$(failed who "who am i")

echo "rovandel wrote:"
sed 's/^/  /' "$SSH_DIR/stdout.rovandel"
printf '\n%-12s %12s %14s %13s\n' program instructions "rovandel is" "failed calls"
printf '%-12s %12d %14s %13d\n' rovandel "$rov" "" "$rov_failed"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-12s %12d %13sx %13d\n' /bin/true "$floor" "$(ratio "$rov" "$floor")" "$floor_failed"
printf '%-12s %12d %13sx %13d\n' "who am i" "$peer" "$(ratio "$rov" "$peer")" "$peer_failed"
echo "failed calls of rovandel copied with its libraries into a folder: $copy_failed; installed under a prefix: $installed_failed"
# goal WHAT VALUE LIMIT: whether VALUE is at most LIMIT, said plainly.
goal() {
  if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
    echo "goal met:    $1 (goal: at most $3)"
  else
    echo "goal missed: $1 (goal: at most $3)"
  fi
}
# Two shared libraries bound at load time, named by their paths (so that
# the loader opens each directly, and another session library stands in
# beside the program or preloaded, as on Windows): the loader's share is
# its floor.  Measured in a terminal login: 153,600 instructions with the
# libraries found through a run path, 151,800 with them named by their
# paths, 152,600 since every run looks at its environment for a
# multiplexer's window (the loader binds the C library's environ), 153,600
# since the calling process's own facts are asked of the kernel and its
# terminal (the loader binds three more functions, for a run about 20 us
# shorter beside many processes); the goal is that and the 1,000 a build
# moves by.  See doc/benchmark.md.
goals=$(goal "rovandel is $(ratio "$rov" "$floor")x /bin/true" "$(ratio "$rov" "$floor")" 1.35
  goal "rovandel is $(ratio "$rov" "$peer")x who am i" "$(ratio "$rov" "$peer")" 0.90
  goal "rovandel runs $rov instructions in a terminal login" "$rov" 154600
  # With the libraries named by their paths no folder is searched: what
  # fails is every program's look for /etc/ld.so.preload and the C
  # library's check whether standard output is a terminal.
  goal "rovandel makes $rov_failed failed system calls in a terminal login (who am i $peer_failed, /bin/true $floor_failed)" "$rov_failed" 3
  goal "rovandel copied with its libraries into a folder makes $copy_failed failed system calls" "$copy_failed" 3
  goal "rovandel installed under a prefix makes $installed_failed failed system calls" "$installed_failed" 3)

echo
echo "where rovandel's instructions go, by shared object (of the lines callgrind names one for):"
annotated=$(callgrind_annotate "$SSH_DIR/callgrind.rovandel" 2>/dev/null)
printf '%s\n' "$annotated" | awk '
  /^ *[0-9,]+ .*\[.*\]$/ && !/PROGRAM TOTALS/ {
    n = $1; gsub(",", "", n); obj = $NF; gsub(/[][]/, "", obj); sum[obj] += n }
  END { for (o in sum) printf "  %9d  %s\n", sum[o], o }' | sort -rn
echo "the costliest functions (their own instructions):"
printf '%s\n' "$annotated" | awk '/^ *[0-9,]+ / && !/PROGRAM TOTALS/ && n++ < 12 { print "  " $0 }'

# The scale table.  The stale records fill a private /run/utmp before the
# login, whose record sshd then adds last.
echo
echo "wall time (median of 5 runs, each round a run of rovandel and one of its peer) and peak memory, the login's record last of all:"
printf '%-9s %-22s %10s %10s %12s %10s %8s\n' records path rovandel peer "peer time" ratio "memory"
declare -A memory
# scale_rows RECORDS [LABEL]: the three paths' rows at RECORDS records.
scale_rows() {
  local records=$1 label=${2:-} terminal session nothing row path peer_name measured
  local rov_ms rov_kb peer_ms r limit timer="bash $root/bench/time-runs.sh 5"
  # (Beside many processes, a run of 1,000 records or fewer takes about as
  # long as starting a process does, and its median needs more runs to
  # settle.)  rovandel and its peer run by turns, so that the rest of the
  # machine's load falls on both alike.
  [ -n "$label" ] && [ "$records" -le 1000 ] && timer="bash $root/bench/time-runs.sh 401"
  /usr/bin/python3 "$root/bench/records.py" /run/utmp "$((records - 1))"
  terminal=$(ssh_login -tt 127.0.0.1 "$timer '$exe' -- who am i" | tr -d '\r')
  session=$(ssh_login -tt 127.0.0.1 "setsid -w $timer '$exe' -- who </dev/null" | tr -d '\r')
  nothing=$(hermetic_daemon $timer "$exe" -- who)
  for row in "terminal's record|who am i|$terminal" "audit session's record|who|$session" \
    "none names the login|who|$nothing"; do
    IFS='|' read -r path peer_name measured <<< "$row"
    read -r rov_ms rov_kb peer_ms _ <<< "$measured"
    r=$(ratio "$rov_ms" "$peer_ms")
    printf '%-9s %-22s %8s ms %10s %9s ms %9sx %6s KiB\n' "$records" "$path" "$rov_ms" \
      "$peer_name" "$peer_ms" "$r" "$rov_kb"
    memory[$label$records $path]=$rov_kb
    if [ -n "$label" ]; then
      # At 100,000 records one pass over them and at most one listing of
      # /proc is the floor; at 1,000, a run's start-up alone is about 0.2x.
      case $records in
        100000) limit=0.05 ;;
        1000) limit=0.40 ;;
        *) limit=1.00 ;;
      esac
      goals+=$'\n'$(goal "$label, at $records records, where the $path answers, rovandel takes ${r}x the time of $peer_name" "$r" "$limit")
    elif [ "$records" -eq 100000 ]; then
      goals+=$'\n'$(goal "at 100,000 records, where the $path answers, rovandel takes ${r}x the time of $peer_name" "$r" 0.10)
      grown=$((rov_kb - ${memory[10 $path]}))
      goals+=$'\n'$(goal "at 100,000 records, where the $path answers, rovandel's peak memory is $grown KiB above the 10-record run's" "$grown" 4096)
    fi
  done
}
for records in 10 1000 10000 100000; do
  scale_rows "$records"
done

# The same beside 10,000 other processes, made in the bench's own pid
# namespace (hermetic.sh's), whose /proc the logins see.
busy=10000
/usr/bin/python3 "$root/bench/processes.py" "$busy" "$SSH_DIR/busy.ready" &
busy_pid=$!
for _ in $(seq 600); do
  [ -e "$SSH_DIR/busy.ready" ] && break
  sleep 0.1
done
echo
echo "the same, with $busy other processes (10 and 1,000 records: the median of 401 runs, by turns with the peer):"
printf '%-9s %-22s %10s %10s %12s %10s %8s\n' records path rovandel peer "peer time" ratio "memory"
# floor_rows: the audit session's path at 10 records beside the processes
# against its floor (bench/audit-floor.cpp: only the reads that path
# needs, linked to the C library alone, and again with the program's two
# libraries loaded as it loads them), by turns with rovandel and who.
floor_rows() {
  local measured rov_ms peer_ms alone_ms libraries_ms
  [ -x "$posix/bin/audit_floor" ] && [ -x "$posix/bin/audit_floor_libraries" ] || return 0
  measured=$(ssh_login -tt 127.0.0.1 "setsid -w bash $root/bench/time-runs.sh 401 '$exe' -- who \
    -- '$posix/bin/audit_floor' -- '$posix/bin/audit_floor_libraries' </dev/null" | tr -d '\r')
  read -r rov_ms _ peer_ms _ alone_ms _ libraries_ms _ <<< "$measured"
  echo "  the audit session's path, only the reads it needs: $alone_ms ms ($(ratio "$alone_ms" "$peer_ms")x who $peer_ms ms) linked to the C library alone, $libraries_ms ms ($(ratio "$libraries_ms" "$peer_ms")x) with the two libraries; rovandel $rov_ms ms ($(ratio "$rov_ms" "$peer_ms")x)"
}
for records in 10 1000 100000; do
  scale_rows "$records" "with $busy processes"
  if [ "$records" -eq 10 ]; then floor_rows; fi
done
kill "$busy_pid"
wait "$busy_pid" 2>/dev/null || true

# How the time of one run at 100,000 records goes, by what its system
# calls were for (under strace, so slower than above).
if command -v strace >/dev/null; then
  trace="strace -f -y -T -o $SSH_DIR/trace"
  echo
  echo "system-call time of one run at 100,000 records:"
  ssh_login -tt 127.0.0.1 "$trace '$exe'" >/dev/null
  echo "  terminal's record:      $(awk -f "$root/bench/spread.awk" "$SSH_DIR/trace")"
  ssh_login -tt 127.0.0.1 "setsid -w $trace '$exe' </dev/null" >/dev/null
  echo "  audit session's record: $(awk -f "$root/bench/spread.awk" "$SSH_DIR/trace")"
  hermetic_daemon $trace "$exe" >/dev/null || true
  echo "  none names the login:   $(awk -f "$root/bench/spread.awk" "$SSH_DIR/trace")"
fi
: > /run/utmp

# The desktop step's lookup, on a scene of its own (bench/desktops.cpp):
# 1,000 processes of the desktop's user and 100 TCP connections beside it.
# Then the same among 10,000 connections, beside `ss -tn state
# established` timed in the same namespace, a run of each in turn.
if [ -x "$posix/bin/desktops_bench" ]; then
  echo
  echo "the desktop lookup, 1,000 processes of the user, beside ss -tn state established (medians of 51):"
  printf '  %-5s %11s %10s %9s %7s   %s\n' desktop connections lookup ss ratio answer
  for connections in 100 10000; do
    for desktop in xrdp vnc; do
      read -r answer ms ss_ms <<< "$("$posix/bin/desktops_bench" "$desktop" 1000 "$connections" 51)"
      r=$(ratio "$ms" "$ss_ms")
      printf '  %-5s %11s %7s ms %6s ms %6sx   %s\n' "$desktop" "$connections" "$ms" "$ss_ms" "$r" "$answer"
      if [ "$connections" -eq 100 ]; then
        goals+=$'\n'$(goal "the $desktop lookup takes $ms ms" "$ms" 5)
      else
        goals+=$'\n'$(goal "among $connections TCP connections, the $desktop lookup takes ${r}x the time of ss -tn state established" "$r" 0.2)
      fi
    done
  done
  # A viewer through a tunnel (from 127.0.0.1) among 1,000 connections:
  # its other end and the user's session scopes are looked up as well.
  read -r answer ms ss_ms <<< "$("$posix/bin/desktops_bench" tunnel 1000 1000 51)"
  printf '  %-5s %11s %7s ms %6s ms %7s   %s\n' tunnel 1000 "$ms" "$ss_ms" "" "$answer"
  goals+=$'\n'$(goal "the tunnelled viewer's lookup takes $ms ms" "$ms" 5)
fi
# The lookup from a tmux pane (bench/tmux-row.sh: a server of its own,
# its clients each on a terminal whose record names a client of its own),
# each row beside its peer timed in the same pane: one `tmux
# list-clients` (what asking the server costs), `who` (a pass over the
# records).
echo
echo "a tmux pane (median of 11 runs):"
printf '  %-44s %10s %14s %10s  %s\n' row rovandel "list-clients" who answer
# tmux_row LABEL CLIENTS RECORDS BUSY: one row; sets row_rov, row_list, row_who.
tmux_row() {
  local answer
  read -r row_rov row_list row_who answer <<< "$(bash "$root/bench/tmux-row.sh" "$exe" "$2" "$3" "$4" "$SSH_DIR")"
  printf '  %-44s %7s ms %11s ms %7s ms  %s\n' "$1" "${row_rov:-?}" "${row_list:-?}" \
    "${row_who:-?}" "$answer"
}
tmux_row "2 clients among 1,000 processes" 2 2 1000
r=$(ratio "${row_rov:-999}" "${row_list:-1}")
goals+=$'\n'$(goal "in a tmux pane with 2 clients among 1,000 processes, rovandel takes ${r}x one tmux list-clients" "$r" 2.00)
tmux_row "20 clients, 100,000 records" 20 100000 0
r=$(ratio "${row_rov:-999}" "${row_who:-1}")
goals+=$'\n'$(goal "in a tmux pane with 20 clients at 100,000 records, rovandel takes ${r}x the time of who" "$r" 0.10)
# With 2,000 clients asking the server alone costs about one `tmux
# list-clients` (60 to 105 ms on a shared machine), so the goal is a
# ratio to it: the check of each client against the kernel (about 20
# calls on /proc a client) on top, linear in the clients; measured 2.3 to
# 4.0 times that peer.
tmux_row "2,000 clients" 2000 2000 0
r=$(ratio "${row_rov:-999}" "${row_list:-1}")
goals+=$'\n'$(goal "in a tmux pane with 2,000 clients, rovandel takes ${row_rov:-?} ms, ${r}x one tmux list-clients" "$r" 4.50)
kill $(jobs -p) 2>/dev/null || true
wait 2>/dev/null || true

# Each Windows build's stripped size and imports.
for pair in "$windows x86_64-w64-mingw32" "$windows32 i686-w64-mingw32"; do
  read -r build tools <<< "$pair"
  [ -f "$build/bin/rovandel.exe" ] || continue
  tmp=$SSH_DIR/rovandel.exe
  "$tools-strip" -o "$tmp" "$build/bin/rovandel.exe"
  size=$(stat -c %s "$tmp")
  echo
  echo "rovandel.exe ($tools) stripped: $size bytes"
  "$tools-objdump" -p "$tmp" | awk '
    /DLL Name:/ { dll = $3; printf "\n  %s:", dll; next }
    dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { printf " %s", $3 }
    dll != "" && NF == 0 { dll = "" }
    END { print "" }'
  goals+=$'\n'$(goal "rovandel.exe ($tools) is $size bytes stripped" "$size" 24576)
done
echo
printf '%s\n' "$goals"
