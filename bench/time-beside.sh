#!/usr/bin/env bash
# Times two commands in turn, RUNS rounds of one run each (which goes
# first alternating), their output thrown away, so that a busy machine
# weighs on both alike; prints each one's median wall time in
# milliseconds and peak memory (GNU time's %M, in KiB) of one more run:
# "MEDIAN_A PEAK_A MEDIAN_B PEAK_B".  Each command is one string of words.
#   time-beside.sh RUNS 'CMD_A ...' 'CMD_B ...'
runs=$1
read -r -a first <<< "$2"
read -r -a second <<< "$3"
a=() b=()
# elapsed CMD...: the wall time of one run, in milliseconds.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }'
}
for round in $(seq "$runs"); do
  if [ $((round % 2)) -eq 1 ]; then
    a+=("$(elapsed "${first[@]}")")
    b+=("$(elapsed "${second[@]}")")
  else
    b+=("$(elapsed "${second[@]}")")
    a+=("$(elapsed "${first[@]}")")
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
peak() {
  local report
  report=$(mktemp)
  /usr/bin/time -f %M -o "$report" "$@" >/dev/null 2>&1
  tail -n 1 "$report"
  rm -f "$report"
}
echo "$(median "${a[@]}") $(peak "${first[@]}") $(median "${b[@]}") $(peak "${second[@]}")"
