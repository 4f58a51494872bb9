#!/usr/bin/env bash
# Counts the instructions of whole runs with callgrind, inside a real
# loopback SSH login with a terminal: rovandel beside /bin/true (the floor
# of a dynamically linked process) and `who am i` (which reads the same
# login records).  Then the Windows executable's stripped size and imports.
# Needs root (for the loopback sshd) and a built tree: bash test.sh.
#   bench/run.sh [POSIX_BUILD_DIR [WINDOWS_BUILD_DIR]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
posix=$(realpath "${1:-$root/build/posix}")
windows=$(realpath "${2:-$root/build/windows}")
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
echo "goals: at most 1.20x /bin/true, at most 0.75x who am i"

echo
echo "where rovandel's instructions go, by shared object (of the lines callgrind names one for):"
annotated=$(callgrind_annotate "$SSH_DIR/callgrind.rovandel" 2>/dev/null)
printf '%s\n' "$annotated" | awk '
  /^ *[0-9,]+ .*\[.*\]$/ && !/PROGRAM TOTALS/ {
    n = $1; gsub(",", "", n); obj = $NF; gsub(/[][]/, "", obj); sum[obj] += n }
  END { for (o in sum) printf "  %9d  %s\n", sum[o], o }' | sort -rn
echo "the costliest functions (their own instructions):"
printf '%s\n' "$annotated" | awk '/^ *[0-9,]+ / && !/PROGRAM TOTALS/ && n++ < 12 { print "  " $0 }'

if [ -f "$windows/bin/rovandel.exe" ]; then
  strip=x86_64-w64-mingw32-strip
  tmp=$SSH_DIR/rovandel.exe
  "$strip" -o "$tmp" "$windows/bin/rovandel.exe"
  echo
  echo "rovandel.exe stripped: $(stat -c %s "$tmp") bytes (goal: at most 24576)"
  x86_64-w64-mingw32-objdump -p "$tmp" | awk '
    /DLL Name:/ { dll = $3; printf "\n  %s:", dll; next }
    dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { printf " %s", $3 }
    dll != "" && NF == 0 { dll = "" }
    END { print "" }'
fi
