#!/usr/bin/env bash
# Counts the instructions of whole runs with callgrind, inside a real
# loopback SSH login with a terminal: rovandel beside /bin/true (the floor
# of a dynamically linked process) and `who am i` (which reads the same
# login records).  Then each Windows executable's stripped size and imports.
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
. "$root/tests/hermetic.sh"
hermetic_enter "$@"
. "$root/tests/loopback-ssh.sh"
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

echo "rovandel wrote:"
sed 's/^/  /' "$SSH_DIR/stdout.rovandel"
printf '\n%-12s %12s %14s\n' program instructions "rovandel is"
printf '%-12s %12d\n' rovandel "$rov"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-12s %12d %13sx\n' /bin/true "$floor" "$(ratio "$rov" "$floor")"
printf '%-12s %12d %13sx\n' "who am i" "$peer" "$(ratio "$rov" "$peer")"
# goal WHAT VALUE LIMIT: whether VALUE is at most LIMIT, said plainly.
goal() {
  if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
    echo "goal met:    $1 (goal: at most $3)"
  else
    echo "goal missed: $1 (goal: at most $3)"
  fi
}
goals=$(goal "rovandel is $(ratio "$rov" "$floor")x /bin/true" "$(ratio "$rov" "$floor")" 1.20
  goal "rovandel is $(ratio "$rov" "$peer")x who am i" "$(ratio "$rov" "$peer")" 0.75)

echo
echo "where rovandel's instructions go, by shared object (of the lines callgrind names one for):"
annotated=$(callgrind_annotate "$SSH_DIR/callgrind.rovandel" 2>/dev/null)
printf '%s\n' "$annotated" | awk '
  /^ *[0-9,]+ .*\[.*\]$/ && !/PROGRAM TOTALS/ {
    n = $1; gsub(",", "", n); obj = $NF; gsub(/[][]/, "", obj); sum[obj] += n }
  END { for (o in sum) printf "  %9d  %s\n", sum[o], o }' | sort -rn
echo "the costliest functions (their own instructions):"
printf '%s\n' "$annotated" | awk '/^ *[0-9,]+ / && !/PROGRAM TOTALS/ && n++ < 12 { print "  " $0 }'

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
