#!/usr/bin/env bash
# Runs a command RUNS times, its output thrown away, and prints the median
# wall time in milliseconds and the peak memory (GNU time's %M, in KiB) of
# one more run.  Given several commands, parted by --, it runs them by
# turns, one run of each a round, so that what else the machine does
# weighs on each alike, and prints the median and peak of each in order.
#   time-runs.sh RUNS CMD... [-- CMD...]...
runs=$1
shift
# Each command's words, and where each starts among them.
words=("$@" --)
starts=(0)
for i in "${!words[@]}"; do
  [ "${words[$i]}" = -- ] && starts+=($((i + 1)))
done
count=$((${#starts[@]} - 1))
# command N: the Nth command's words, in the array named cmd.
command_words() {
  local from=${starts[$1]} to=${starts[$1 + 1]}
  cmd=("${words[@]:$from:$((to - from - 1))}")
}
times=()
for _ in $(seq "$runs"); do
  for ((n = 0; n < count; n++)); do
    command_words "$n"
    start=$EPOCHREALTIME
    "${cmd[@]}" >/dev/null 2>&1
    end=$EPOCHREALTIME
    times[n]+="$start $end"$'\n'
  done
done
report=$(mktemp)
line=
for ((n = 0; n < count; n++)); do
  median=$(printf '%s' "${times[n]}" |
    awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' | sort -n |
    awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  command_words "$n"
  /usr/bin/time -f %M -o "$report" "${cmd[@]}" >/dev/null 2>&1
  line+="${line:+ }$median $(tail -n 1 "$report")"
done
rm -f "$report"
echo "$line"
