#!/usr/bin/env bash
# Runs a command RUNS times, its output thrown away, and prints the median
# wall time in milliseconds and the peak memory (GNU time's %M, in KiB) of
# one more run.
#   time-runs.sh RUNS CMD...
runs=$1
shift
times=()
for _ in $(seq "$runs"); do
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
report=$(mktemp)
/usr/bin/time -f %M -o "$report" "$@" >/dev/null 2>&1
peak=$(tail -n 1 "$report")
rm -f "$report"
echo "$median $peak"
